// The document window's export commands: the save-panel accessory, the export palette, the
// guards of the save commands, and a few commands run end to end with the panel answered here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QAbstractItemView>
#include <QTest>
#include <QTimer>

#include "app/document/VTDeckRenderState.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTDocumentServices.h"
#include "app/epub_docx/VTCoverImageWell.h"
#include "app/export/ExportProfileManagementWindowController.h"
#include "app/export/ExportProfileManager.h"
#include "app/export/MarkdownDocumentExportProfiles.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTExportSavePanel.h"
#include "app/export/VTSaveAccessory.h"
#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/export/PDFExportWindowController.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/settings/AppPrefsDelegate.h"
#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/VTSettingsEnvironment.h"
#include "app/settings/VTSettingsWindowController.h"
#include "app/preview/VTStyleMenus.h"
#include "app/preview/VTStylePopupButton.h"
#include "ExportJudges.h"
#include "ExportTestSupport.h"
#include "RichTextTestSupport.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

#include <fcntl.h>
#include <unistd.h>

namespace {

// Stands in for the system's dialogs so that no test waits for a person. Alerts are written down
// and answered with the first button.
class Prompter : public VTAccessPrompter {
  public:
    QStringList alerts;
    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest&) override { return {}; }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        // Both texts are joined by " / ", and the tests below rely on that form when they look for
        // "Export Failed / ".
        alerts << request.messageText + " / " + request.informativeText;
        return kAlertFirstButtonReturn;
    }
};

// Window commands the document hands on (deck exports).
class WindowCommands : public VTDocumentServices {
  public:
    // Keeps the commands in the order in which they arrived, so a test can see that a command was
    // passed to the window instead of opening a panel.
    QStringList commands;
    void performWindowCommand(MarkdownDocument&, const QString& command, const QVariant&) override {
        commands << command;
    }
    // Nothing is rendered in these tests, so whatever a render would leave in the document, such
    // as its metadata, has to be set by hand.
    void startRender(MarkdownDocument&) override {}
};

// Replaces the process-wide services with test doubles, then builds a document with a file, a text
// and the metadata of a finished render. Tests change these parts through the shared pointers
// while the same objects stay installed.
struct Fixture {
    std::shared_ptr<Prompter> prompter = std::make_shared<Prompter>();
    std::shared_ptr<exporttest::PageServices> page = std::make_shared<exporttest::PageServices>();
    std::shared_ptr<exporttest::RecordingController> controller;
    std::shared_ptr<WindowCommands> window = std::make_shared<WindowCommands>();
    QString dir = scratchDir("commands");
    std::unique_ptr<MarkdownDocument> document;

    // With recording on, the shared controller notes the exports in its list of calls. Tests that
    // need the ordinary export to write its file pass false, and then controller stays null.
    explicit Fixture(bool recording = true) {
        VTSetSharedAccessPrompter(prompter);
        VTSetExportServices(page);
        MarkdownDocument::setServices(window);
        if (recording) {
            controller = std::make_shared<exporttest::RecordingController>();
            MarkdownExportController::setSharedController(controller);
        }
        // The document is created only after the services are in place, so it never runs without
        // them.
        document = std::make_unique<MarkdownDocument>();
        // The file name and the title differ on purpose: a panel that proposes "notes" took the
        // name from the file, and one that proposes "Field Notes" took it from the title.
        const QString source = dir + "/notes.txt";
        writeFile(source, "Title: Field Notes\n\nSome *text*.\n");
        document->setFileURL(QUrl::fromLocalFile(source));
        document->setOriginalFileLocation(source);
        document->setText("Title: Field Notes\n\nSome *text*.\n");
        document->renderTexts().setMetadata(MultiMarkdown::MetadataDictionary{{"title", "Field Notes"}});  // as a render leaves it
        document->setHomeDir(dir);
    }
    ~Fixture() {
        // The document goes first, while the services it may use are still installed. Resetting is
        // harmless when a test has already destroyed the document.
        document.reset();
        MarkdownExportController::setSharedController(nullptr);
        VTSetExportServices(nullptr);
        VTSetSharedAccessPrompter(nullptr);
        MarkdownDocument::setServices(nullptr);
    }
    // The commands belong to the document, so this may not be called once the document has been
    // reset.
    VTDocumentExportCommands& commands() { return VTDocumentExportCommands::forDocument(*document); }
    VTExportSavePanel* panel() { return commands().currentSavePanel(); }
    // The result tells whether the action is known, not whether it did anything: a command that is
    // refused for an HTML document still returns true.
    bool run(const char* action, const QVariant& argument = QVariant()) {
        return VTDocumentExportCommands::performCommand(*document, QLatin1String(action), argument);
    }
};

// Returns -1 for a row that was not placed, a value that none of the placed rows in these tests
// has.
int bottomLeftY(const VTSaveAccessoryLayout& layout, const QString& name) {
    for (const VTSaveAccessoryRow& row : layout.rows)
        if (row.name == name) return row.frame.y();
    return -1;
}

}  // namespace

TEST(SaveAccessory, LayoutTable) {
    struct Case {
        QStringList names;
        int height;
        QList<QPair<QString, int>> rows;  // name, bottom-left y, in order
    };
    // The height is 72 plus 24 for each name, or plus 139 for the cover: two plain names give 120,
    // and the cover with one more gives 235. The first plain row sits 36 below the top and each
    // next one 24 lower, so 84, 60 and 36. "OutputStyle" and the unknown name add height but get
    // no row, and the reveal row is added last without being asked for.
    const QList<Case> cases = {
        {{"ProfileAccessory", "ContinuousPDFWidth"}, 120,
         {{"ProfileAccessory", 84}, {"ContinuousPDFWidth", 60}, {"RevealInFinder", 36}}},
        {{"OutputStyle", "ProfileAccessory"}, 120, {{"ProfileAccessory", 84}, {"RevealInFinder", 60}}},
        {{"EPUBCoverImage", "IncludeTemplate"}, 235,
         {{"EPUBCoverImage", 114}, {"IncludeTemplate", 84}, {"RevealInFinder", 60}}},
        {{"Nonsense"}, 96, {{"RevealInFinder", 60}}},
        {{}, 72, {{"RevealInFinder", 36}}},
    };
    for (const Case& c : cases) {
        // The callback answers whether a view exists for a name. Here it agrees to everything, so
        // a missing row is the layout's own decision.
        const VTSaveAccessoryLayout layout = VTLayoutSaveAccessory(c.names, [](const QString&) { return true; });
        EXPECT_EQ(layout.height, c.height) << c.names.join(',').toStdString();
        EXPECT_EQ(layout.width, 340);
        ASSERT_EQ(layout.rows.size(), c.rows.size()) << c.names.join(',').toStdString();
        for (int i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(layout.rows[i].name, c.rows[i].first);
            EXPECT_EQ(layout.rows[i].frame.y(), c.rows[i].second) << c.rows[i].first.toStdString();
        }
    }
    // The cover group is 111 high; without a reveal view nothing is placed last.
    const auto cover = VTLayoutSaveAccessory({"EPUBCoverImage"}, [](const QString& n) { return n != "RevealInFinder"; });
    ASSERT_EQ(cover.rows.size(), 1);
    // The cover alone makes a height of 72 + 139 = 211, and its lower edge is at 211 - 36 - 85 =
    // 90. The same sum for the height 235 gives the 114 in the table.
    EXPECT_EQ(cover.rows[0].frame, QRect(10, 211 - 36 - 85, 310, 111));
    EXPECT_EQ(bottomLeftY(cover, "RevealInFinder"), -1);
    // Turns a frame measured from the bottom into one measured from the top, as Qt needs it: 120 -
    // 84 - 24 = 12. Position and width stay as they are.
    EXPECT_EQ(VTTopLeftFrameFromBottomLeft(QRect(10, 84, 310, 24), 120), QRect(10, 12, 310, 24));
}

// Compares the real widgets with the table above. The layout counts from the bottom edge, so each
// expected top is the height minus the row's y minus its own height.
TEST(SaveAccessory, BuiltViewsSitWhereTheLayoutSays) {
    Fixture f;
    QWidget* accessory = f.commands().populateSaveAccessoryWithArray({"ProfileAccessory", "ContinuousPDFWidth"});
    // The caller owns the returned view. The pointer is declared after the fixture, so the view is
    // destroyed before the document.
    std::unique_ptr<QWidget> owner(accessory);
    EXPECT_EQ(accessory->size(), QSize(340, 120));
    QWidget* row = accessory->findChild<QWidget*>("ProfileAccessory");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->geometry(), QRect(10, 120 - 84 - 24, 310, 24));
    // The two check boxes are 22 high, so their tops are 120 - 60 - 22 = 38 and 120 - 36 - 22 =
    // 62.
    EXPECT_EQ(f.commands().optionView("ContinuousPDFWidth")->geometry(), QRect(10, 120 - 60 - 22, 310, 22));
    EXPECT_EQ(f.commands().optionView("RevealInFinder")->geometry(), QRect(10, 120 - 36 - 22, 310, 22));
    // The row: pop-up and three buttons with their tooltips; Save starts disabled.
    auto* popup = row->findChild<QComboBox*>("ProfilePopup");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->geometry(), QRect(0, 0, 170, 22));
    const QList<QPair<QString, QString>> buttons = {{"ProfileSave", "Save current settings to profile"},
                                                    {"ProfileNew", "Create new profile from current settings"},
                                                    {"ProfileManage", "Manage export profiles"}};
    // The pop-up ends at 170 and the first button starts ten further on. Each button is 24 wide
    // with a gap of 4, which puts them at 180, 208 and 236.
    int x = 180;
    for (const auto& [id, tip] : buttons) {
        auto* b = row->findChild<QPushButton*>(id);
        ASSERT_NE(b, nullptr) << id.toStdString();
        EXPECT_EQ(b->toolTip(), tip);
        EXPECT_EQ(b->geometry(), QRect(x, 0, 24, 22));
        x += 28;
    }
    EXPECT_FALSE(row->findChild<QPushButton*>("ProfileSave")->isEnabled());
    // Profiles, a separator, then the two commands.
    QStringList items;
    for (int i = 0; i < popup->count(); ++i) items << popup->itemText(i);
    // Only the last two entries are compared, because the profiles before them depend on what the
    // shared store holds.
    EXPECT_EQ(items.mid(items.size() - 2), (QStringList{"Add Profile...", "Manage Profiles..."}));
}

TEST(DocumentExportPalette, EntriesFollowTheButtonRows) {
    Fixture f;
    QScrollArea icons;
    auto* pane = new QWidget;
    // The position in this list is the place on screen. The expected palette titles are shorter
    // than the button texts, and "Export OpenDocument" becomes "ODT".
    const QList<QPair<QString, QString>> specs = {
        {"Export Markdown File", "saveMarkdown:"}, {"Export HTML", "saveHTML:"},     {"Export PDF", "savePDF:"},
        {"Export OpenDocument", "saveODT:"},       {"Export TextBundle", "saveTextBundle:"},
        {"Export EPUB", "saveEPUB:"}};
    // Added in a shuffled order: the palette orders by place, not by child order.
    const QList<int> order = {4, 0, 5, 2, 1, 3};
    for (int i : order) {
        auto* b = new QPushButton(specs[i].first, pane);
        // The palette takes the command of an entry from this property of its button.
        b->setProperty("vtAction", specs[i].second);
        // Places the buttons in rows of three by their index: number 4 goes to column 1 of row 1,
        // at x 70 and y 50. The order in which they were created therefore has no influence on the
        // expected result.
        b->setGeometry(10 + (i % 3) * 60, 10 + (i / 3) * 40, 50, 30);
    }
    // The scroll area takes ownership of the pane, which in turn owns the buttons.
    icons.setWidget(pane);
    QPushButton toggle;
    toggle.setCheckable(true);
    f.commands().setExportPane(&toggle, &icons);
    const VTExportOptionList options = f.commands().exportPaletteOptions();
    ASSERT_EQ(options.size(), 6);
    QStringList titles, shortcuts;
    for (const VTExportOption& o : options) {
        titles << o.title;
        shortcuts << o.shortcutDisplay;
    }
    EXPECT_EQ(titles, (QStringList{"Markdown", "HTML", "PDF", "ODT", "TextBundle", "EPUB"}));
    // The digits count the entries from 0 in reading order, so moving a button on screen also
    // changes its shortcut.
    EXPECT_EQ(shortcuts, (QStringList{"Ctrl+0", "Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5"}));
    EXPECT_EQ(options[0].action, "saveMarkdown:");
    EXPECT_EQ(options[0].keywords, (QStringList{"md", "mmd"}));
    EXPECT_EQ(options[3].keywords, (QStringList{"odt", "opendocument"}));

    // The eleventh entry has no label; widgets that are not buttons use up no index.
    for (int i = 0; i < 5; ++i) {
        auto* b = new QPushButton(QStringLiteral("Export Extra %1").arg(i), pane);
        // These five stand at y 100, below both rows, and so follow the first six as numbers 6 to
        // 10.
        b->setGeometry(10 + i * 60, 100, 50, 30);
    }
    (new QLabel("not a button", pane))->setGeometry(0, 0, 5, 5);
    // The label sits at the top left and would come first in reading order. It must not shift the
    // digits of the buttons behind it.
    const VTExportOptionList eleven = f.commands().exportPaletteOptions();
    ASSERT_EQ(eleven.size(), 11);
    EXPECT_EQ(eleven[9].shortcutDisplay, "Ctrl+9");
    // Number 10 would need two digits, so the entry stays in the palette without a shortcut.
    EXPECT_EQ(eleven[10].shortcutDisplay, "");
}

TEST(DocumentExportPalette, ToggleFollowsTheButtonAndIsRefusedForHTML) {
    Fixture f;
    QWidget window;
    QScrollArea icons;
    icons.setWidget(new QWidget);
    QPushButton toggle;
    toggle.setCheckable(true);
    f.commands().setExportPane(&toggle, &icons);
    window.show();
    window.activateWindow();
    // Activating a window is up to the window system and may take a moment, so the test waits for
    // it before using the palette.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == &window; }, testsupport::kEndsWithin));
    f.commands().showExportPalette();
    EXPECT_TRUE(f.commands().exporting());
    EXPECT_TRUE(toggle.isChecked());
    // The same command opens the pane and closes it again, and the button's checked state moves
    // with it each time.
    f.commands().showExportPalette();
    EXPECT_FALSE(f.commands().exporting());
    EXPECT_FALSE(toggle.isChecked());
    f.document->kind().isHTML = true;
    // The pane is closed at this point, so a call that took effect would set exporting to true.
    // For an HTML document the state stays as it was.
    f.commands().showExportPalette();
    EXPECT_FALSE(f.commands().exporting());
}

// Runs each save command on an HTML document and checks which ones open a panel, then repeats the
// PDF commands for an active deck.
TEST(SaveCommands, GuardTable) {
    struct Case {
        const char* action;
        bool opensForHTML;
    };
    const QList<Case> cases = {
        {"saveContinuousPDFWithProfile:", false}, {"savePaginatedPDFWithProfile:", false},
        {"saveTextBundleWithProfile:", false},    {"saveOPMLWithProfile:", false},
        {"saveRTFWithProfile:", false},           {"saveRTFDWithProfile:", false},
        {"saveODTWithProfile:", false},           {"saveDOCXWithProfile:", false},
        {"saveHTMLWithProfile:", false},          {"saveMarkdownWithProfile:", true},
        {"saveEPUBWithProfile:", true},
    };
    Fixture f;
    f.document->kind().isHTML = true;
    for (const Case& c : cases) {
        // Refused commands count as handled, so the call must return true in every row.
        ASSERT_TRUE(f.run(c.action));
        EXPECT_EQ(f.panel() != nullptr, c.opensForHTML) << c.action;
        // An opened panel is cancelled and its pending events are run, so that the next row does
        // not find the panel of the row before.
        if (f.panel()) f.panel()->cancelPanel();
        QCoreApplication::processEvents();
    }
    // The count covers the whole table, so a beep from a second command would also show here.
    EXPECT_EQ(f.page->beeps, 1);  // only the HTML command beeps
    EXPECT_EQ(f.commands().pdfExportWindow(), nullptr);

    // Deck mode: both PDF commands make the deck's PDF instead.
    f.document->kind().isHTML = false;
    // The HTML mark is cleared first, because it would refuse both commands before the deck is
    // considered.
    VTDeckRenderState::of(*f.document).setDeckActive(true);
    f.run("saveContinuousPDFWithProfile:");
    f.run("savePaginatedPDFWithProfile:");
    EXPECT_EQ(f.window->commands, (QStringList{"saveDeckPDF", "saveDeckPDF"}));
    EXPECT_EQ(f.panel(), nullptr);
    // An action that is not in the command table returns false, so the caller can tell it from a
    // command that was refused.
    EXPECT_FALSE(f.run("notAnExportCommand:"));
}

TEST(SaveCommands, PrintOpensThePDFExportWindowOfTheDocument) {
    Fixture f;
    ASSERT_TRUE(f.run("printPreview:"));
    // The guarded pointer becomes null when the window is deleted, which the wait at the end of
    // the test relies on.
    QPointer<PDFExportWindowController> window = f.commands().pdfExportWindow();
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->document(), f.document.get());
    EXPECT_EQ(f.panel(), nullptr);  // no save panel: the window prints what it previews
    // Generation is stopped before the window closes, and the test then waits for its deletion, so
    // the window does not outlive the document it shows.
    window->pdfGenerator()->cancelGeneration();
    window->close();
    testsupport::waitUntil([&window] { return window.isNull(); }, std::chrono::seconds(5));
}

TEST(SaveCommands, PanelsNamesTypesAndAccessories) {
    Fixture f;
    // An empty name marks a row whose proposed name is not compared. The accessory flag says
    // whether the panel carries extra controls at all.
    struct Case {
        const char* action;
        bool critic;
        QString title;
        QString name;
        QStringList types;
        bool accessory;
    };
    // Most names come from the file, notes.txt becoming "notes", while the continuous PDF takes
    // the title. ODT and DOCX have an accessory only when CriticMarkup is processed, which is why
    // each appears twice.
    const QList<Case> cases = {
        {"saveMarkdownWithProfile:", false, "Save as Markdown", "notes.md", {}, true},
        {"saveODTWithProfile:", false, "Save as ODT", "notes", {"odt"}, false},
        {"saveDOCXWithProfile:", false, "Save as DOCX", "notes", {"docx"}, false},
        {"saveODTWithProfile:", true, "Save as ODT", "notes", {"odt"}, true},
        {"saveDOCXWithProfile:", true, "Save as DOCX", "notes", {"docx"}, true},
        {"saveRTFDWithProfile:", false, "Save as RTF/RTFD", "", {"rtfd", "rtf"}, true},
        {"saveContinuousPDFWithProfile:", false, "Save as PDF", "Field Notes", {"pdf"}, true},
        {"saveHTMLWithProfile:", false, "Save as HTML", "notes", {"html"}, true},
    };
    for (const Case& c : cases) {
        // The setting is written for every row, so a row with it on does not influence the ones
        // that follow.
        VTDocumentSettings::of(*f.document).setProcessCriticMarkup(c.critic);
        f.run(c.action);
        VTExportSavePanel* panel = f.panel();
        ASSERT_NE(panel, nullptr) << c.action;
        EXPECT_EQ(panel->title(), c.title);
        if (!c.name.isEmpty()) {
            EXPECT_EQ(panel->nameFieldStringValue(), c.name) << c.action;
        }
        EXPECT_EQ(panel->allowedFileTypes(), c.types) << c.action;
        EXPECT_EQ(panel->accessoryView() != nullptr, c.accessory) << c.action;
        panel->cancelPanel();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(VTNameFilterForContentType("com.adobe.pdf"), "PDF (*.pdf)");
    EXPECT_TRUE(f.controller->calls.isEmpty());  // cancelled panels export nothing
}

// Uses the ordinary controller and plays the user's part by handing the panel a target, so the
// whole way from the command to the file is covered.
TEST(SaveCommands, MarkdownRunsEndToEnd) {
    Fixture f(false);
    f.run("saveMarkdown:");
    ASSERT_NE(f.panel(), nullptr);
    EXPECT_EQ(f.panel()->nameFieldStringValue(), "notes.md");
    const QString target = f.dir + "/out.md";
    // Choosing a file does the export before it returns, so the result can be read in the next
    // line.
    f.panel()->chooseURL(QUrl::fromLocalFile(target));
    EXPECT_TRUE(readFile(target).contains("Some *text*."));
    EXPECT_TRUE(f.prompter->alerts.isEmpty()) << f.prompter->alerts.join('\n').toStdString();
}

// The panel lists names as text: a file whose name is not UTF-8, picked there, comes back as
// another name. The export says so and writes neither that name nor over the file.
TEST(SaveCommands, AFileWhoseNameIsNotUTF8IsNotWrittenBesideItself) {
    Fixture f(false);
    // The byte FF never occurs in UTF-8, so this name has no exact form as text. The full stop
    // ends the hex escape, since it is not a hex digit.
    const QByteArray raw = QFile::encodeName(f.dir) + "/out\xFF.md";
    // The file is made with the system call because a path held in a QString could not carry that
    // byte.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "keep", 4), 4);
    ::close(fd);
    f.run("saveMarkdown:");
    ASSERT_NE(f.panel(), nullptr);
    // Decoding puts a replacement character where the byte was, so this path names a different
    // file that does not exist. It is what a panel working with text would hand back.
    const QString picked = QString::fromUtf8(raw);
    f.panel()->chooseURL(QUrl::fromLocalFile(picked));
    EXPECT_FALSE(QFileInfo::exists(picked));
    // The buffer is zeroed and larger than the four bytes expected, so the content ends in a zero
    // and can be compared as a C string.
    char kept[16] = {};
    const int in = ::open(raw.constData(), O_RDONLY);
    ASSERT_GE(in, 0);
    EXPECT_EQ(::read(in, kept, sizeof kept), 4);
    ::close(in);
    EXPECT_STREQ(kept, "keep");
    ASSERT_EQ(f.prompter->alerts.size(), 1);
    // The message shows the raw byte in the form \xFF, which lets the user recognise the file
    // although its name cannot be displayed exactly.
    EXPECT_EQ(f.prompter->alerts[0],
              QStringLiteral("Export Failed / The file cannot be saved: the name \u201c%1/out\\xFF.md\u201d is not valid "
                             "UTF-8, and Vantry cannot open or write a file under it; rename the file to open it.")
                  .arg(f.dir));
}

TEST(SaveCommands, PanelsOpenInTheDocumentsFolderThenWhereTheLastSaveWent) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    // The remembered folder is a stored preference, so its value is kept here and put back at the
    // end. It is removed before the test starts, as any remembered folder would win over the
    // document's own.
    const QVariant before = d.persistentDomain().value(VTExportSavePanel::kLastFolderKey);
    d.removeObjectForKey(VTExportSavePanel::kLastFolderKey);
    Fixture f;
    // The home folder is set to a different place to prove that the panel opens beside the
    // document's file and not there.
    f.document->setHomeDir(scratchDir("home"));
    const QString elsewhere = scratchDir("elsewhere");
    for (const char* action : {"saveHTMLWithProfile:", "saveMarkdownWithProfile:", "saveEPUBWithProfile:"}) {
        f.run(action);
        ASSERT_NE(f.panel(), nullptr) << action;
        // The canonical path is compared because the scratch folder may be reached through a
        // symbolic link.
        EXPECT_EQ(f.panel()->directoryPath(), QFileInfo(f.dir).canonicalFilePath()) << action;
        f.panel()->cancelPanel();
        QCoreApplication::processEvents();
    }
    f.run("saveHTMLWithProfile:");
    // Unlike the cancelled panels above, this one is confirmed, and only that makes its folder the
    // starting place for the next panels, whichever format they save.
    f.panel()->chooseURL(QUrl::fromLocalFile(elsewhere + "/page.html"));
    QCoreApplication::processEvents();
    for (const char* action : {"saveMarkdownWithProfile:", "saveDOCXWithProfile:"}) {
        f.run(action);
        ASSERT_NE(f.panel(), nullptr) << action;
        EXPECT_EQ(f.panel()->directoryPath(), QFileInfo(elsewhere).canonicalFilePath()) << action;
        f.panel()->cancelPanel();
        QCoreApplication::processEvents();
    }
    // A preference that did not exist before is removed again instead of being stored as an empty
    // value.
    if (before.isValid()) d.setObject(before, VTExportSavePanel::kLastFolderKey);
    else d.removeObjectForKey(VTExportSavePanel::kLastFolderKey);
}

TEST(SaveCommands, MarkdownPanelsNeverProposeTheDocumentItself) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    const QVariant before = d.persistentDomain().value(VTExportSavePanel::kLastFolderKey);
    d.removeObjectForKey(VTExportSavePanel::kLastFolderKey);
    Fixture f;
    // The document is notes.md in its folder; Export > Markdown opens there.
    const QString source = writeFile(f.dir + "/notes.md", "# Notes\n");
    f.document->setFileURL(QUrl::fromLocalFile(source));
    f.document->setOriginalFileLocation(source);
    f.document->setNoteTitle("notes.md");
    // Without metadata there is no title to propose, so the name has to come from the document's
    // own file, which is the case that could overwrite it.
    f.document->renderTexts().setMetadata(std::nullopt);
    for (const char* action : {"saveMarkdown:", "saveMarkdownWithProfile:"}) {
        SCOPED_TRACE(action);
        f.run(action);
        ASSERT_NE(f.panel(), nullptr);
        // The file name is a danger only in the document's own folder, so the test first makes
        // sure that the panel really opened there.
        ASSERT_EQ(f.panel()->directoryPath(), QFileInfo(f.dir).canonicalFilePath());
        EXPECT_EQ(f.panel()->nameFieldStringValue(), "notes copy.md");
        f.panel()->cancelPanel();
        QCoreApplication::processEvents();
    }
    // A copy already there: the next free name.
    writeFile(f.dir + "/notes copy.md", "old copy");
    f.run("saveMarkdown:");
    ASSERT_NE(f.panel(), nullptr);
    // The first copy's name is taken by now, so a number is added, starting at 2.
    EXPECT_EQ(f.panel()->nameFieldStringValue(), "notes copy 2.md");
    f.panel()->cancelPanel();
    QCoreApplication::processEvents();
    if (before.isValid()) d.setObject(before, VTExportSavePanel::kLastFolderKey);
    else d.removeObjectForKey(VTExportSavePanel::kLastFolderKey);
}

// Chooses a style in the preview's button, opens the HTML panel and expects its own style button
// to start on the same entry.
TEST(SaveCommands, HTMLPanelStartsWithTheStyleThePreviewShows) {
    Fixture f;
    VTStylePopupButton preview;
    preview.setStyleMenu(VTStyleMenus::styleMenu(QStringLiteral("previewStyleChanged:"), &preview));
    // The document only refers to the button, which is a local of this test, so the reference is
    // taken back at the end, before the button is destroyed.
    VTDocumentPreviewStyle::of(*f.document).setPreviewStyleButton(&preview);
    // Every style the preview can show, the first and the last too.
    const QList<QAction*> items = preview.items();
    ASSERT_GT(items.size(), 3);
    for (QAction* shown : {items.at(0), items.at(1), items.at(items.size() - 3)}) {
        preview.selectItem(shown);
        f.run("saveHTMLWithProfile:");
        ASSERT_NE(f.panel(), nullptr);
        VTStylePopupButton* output = f.commands().outputStyleButton();
        // The output button exists only as part of the opened panel, and both it and its selection
        // are needed before they can be compared.
        ASSERT_TRUE(output && output->selectedItem());
        EXPECT_EQ(output->selectedItem()->text(), shown->text());
        EXPECT_EQ(output->selectedTag(), VTStylePopupButton::tagOf(shown));
        f.panel()->cancelPanel();
        QCoreApplication::processEvents();
    }
    VTDocumentPreviewStyle::of(*f.document).setPreviewStyleButton(nullptr);
}

// The titles hold path separators or the name of the parent folder. Used as they are, they would
// point the save at another place than the folder shown in the panel.
TEST(SaveCommands, TitlesNeverLeadOutOfTheChosenFolder) {
    Fixture f;
    for (const char* title : {"../../etc/passwd", "a/b", ".."}) {
        // The title is set both in the metadata and in the text, so the result is the same
        // whichever of them the proposal is made from.
        f.document->renderTexts().setMetadata(MultiMarkdown::MetadataDictionary{{"title", QString::fromLatin1(title)}});
        f.document->setText(QStringLiteral("Title: %1\n\nx").arg(QLatin1String(title)));
        f.run("saveHTMLWithProfile:");
        ASSERT_NE(f.panel(), nullptr);
        const QString name = f.panel()->nameFieldStringValue();
        EXPECT_FALSE(name.contains('/')) << name.toStdString();
        EXPECT_NE(name, "..");
        f.panel()->cancelPanel();
        QCoreApplication::processEvents();
    }
}

// The panel's fields work on their own values, and a change reaches the document's metadata only
// if the export is confirmed.
TEST(SaveCommands, CancelledEPUBLeavesTheMetadata) {
    Fixture f;
    const MultiMarkdown::MetadataDictionary before{{"title", "Field Notes"}};
    f.document->renderTexts().setMetadata(before);
    f.run("saveEPUBWithProfile:");
    ASSERT_NE(f.panel(), nullptr);
    EXPECT_EQ(f.commands().epubTitleField()->text(), "Field Notes");
    // An edit that is later cancelled is what would show up in the metadata if the field wrote
    // through at once.
    f.commands().epubTitleField()->setText("Changed");
    f.panel()->cancelPanel();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.document->renderTexts().metadata(), before);
    EXPECT_TRUE(f.controller->calls.isEmpty());
}

TEST(SaveCommands, TextBundleNameFollowsTheCompressSwitch) {
    Fixture f;
    f.run("saveTextBundle:");
    ASSERT_NE(f.panel(), nullptr);
    QCheckBox* compress = f.commands().optionCheckBox("CompressTextBundle");
    ASSERT_NE(compress, nullptr);
    compress->setChecked(false);
    // Each change of the check box rewrites the ending in the name field at once, while the panel
    // stays open.
    EXPECT_EQ(f.panel()->nameFieldStringValue(), "notes.textbundle");
    compress->setChecked(true);
    EXPECT_EQ(f.panel()->nameFieldStringValue(), "notes.textpack");
    compress->setChecked(false);
    EXPECT_EQ(f.panel()->nameFieldStringValue(), "notes.textbundle");
    // A name the user typed keeps what follows its dots.
    for (const char* typed : {"v1.2 notes", "v1.2 notes.TextBundle"}) {
        SCOPED_TRACE(typed);
        f.panel()->setNameFieldStringValue(typed);
        compress->setChecked(true);
        // Only a bundle ending is replaced, in any letter case. In "v1.2 notes" the part after the
        // dot belongs to the name, so the new ending is added behind it and gives "v1.2
        // notes.textpack".
        EXPECT_EQ(f.panel()->nameFieldStringValue(), "v1.2 notes.textpack");
        compress->setChecked(false);
        EXPECT_EQ(f.panel()->nameFieldStringValue(), "v1.2 notes.textbundle");
    }
}

// A long title in a script of three bytes a letter is offered as a name Linux can store.
TEST(SaveCommands, ALongTitleInAnyScriptIsANameTheDiskTakes) {
    Fixture f(false);
    // Eight characters repeated 30 times are 240 characters but 720 bytes in UTF-8. A limit
    // counted in characters would let the name through, although Linux allows 255 bytes.
    const QString title = QString::fromUtf8("日本語の長い題名").repeated(30);
    // A preview of text handed over (a link's or a script's) takes its title from the text.
    const QString transient = writeFile(f.dir + "/Notes__1.vttransient", "Title: Field Notes\n\nSome *text*.\n");
    f.document->setOriginalFileLocation(transient);
    f.document->setFileURL(QUrl::fromLocalFile(transient));
    f.document->renderTexts().setMetadata(MultiMarkdown::MetadataDictionary{{"title", title}});
    f.document->setPrintTitle(QString());  // as a render of the text leaves it
    f.run("saveMarkdown:");
    ASSERT_NE(f.panel(), nullptr);
    const QString name = f.panel()->nameFieldStringValue();
    // The length is measured on the encoded name, since that is what the file system counts.
    EXPECT_LE(QFile::encodeName(name).size(), 255) << name.toStdString();
    ASSERT_TRUE(name.endsWith(".md")) << name.toStdString();
    // Without its three-character ending the name has to be a beginning of the title, which shows
    // that it was cut between characters and not inside one.
    EXPECT_TRUE(title.startsWith(name.chopped(3))) << name.toStdString();
    // Saving under the proposed name is the real proof that the disk accepts it.
    f.panel()->chooseURL(QUrl::fromLocalFile(f.dir + "/" + name));
    EXPECT_TRUE(f.prompter->alerts.isEmpty()) << f.prompter->alerts.join('\n').toStdString();
    EXPECT_EQ(readFile(f.dir + "/" + name), QByteArray("Title: Field Notes\n\nSome *text*.\n"));
}

TEST(RichTextCommands, TagTwelveOffersDOCXAndFailuresKeepTheTarget) {
    Fixture f;
    f.page->page = "<html><body><p>Hello</p></body></html>";
    // The number is the tag of the chosen format: 12 stands for DOCX here, 11 for DOC further
    // down, and both go through the same command.
    f.run("saveRTFHack:", 12);
    ASSERT_NE(f.panel(), nullptr);
    EXPECT_EQ(f.panel()->title(), "Save as DOCX");
    EXPECT_EQ(f.panel()->allowedFileTypes(), (QStringList{"docx"}));
    f.panel()->cancelPanel();
    QCoreApplication::processEvents();

    // DOC needs the office suite; without one the error shows and the old file stays.
    const QString target = f.dir + "/old.doc";
    writeFile(target, "precious bytes");
    // The search path leads to an empty folder, so no office program is found even on a machine
    // that has one.
    const exporttest::ScopedSearchPath noOffice(QFile::encodeName(scratchDir("empty-path")));
    f.run("saveRTFHack:", 11);
    ASSERT_NE(f.panel(), nullptr);
    f.panel()->chooseURL(QUrl::fromLocalFile(target));
    ASSERT_EQ(f.prompter->alerts.size(), 1);
    EXPECT_TRUE(f.prompter->alerts[0].startsWith("Export Failed / ")) << f.prompter->alerts[0].toStdString();
    // The alert has to say more than its heading, so a failure without a reason does not pass.
    EXPECT_GT(f.prompter->alerts[0].size(), QString("Export Failed / ").size());
    EXPECT_EQ(readFile(target), QByteArray("precious bytes"));
    EXPECT_EQ(VTDocumentExportCommands::richTextFormatForTag(10), "rtfd");
    EXPECT_EQ(VTDocumentExportCommands::richTextFormatForTag(14), "rtf");
    // A tag outside the known ones gives an empty format name instead of falling back to one of
    // the formats.
    EXPECT_EQ(VTDocumentExportCommands::richTextFormatForTag(15), "");
}

TEST(RichTextCommands, TagTwelveKeepsAFormsTextAndAnObjectsFallback) {
    Fixture f;
    // The object's file does not exist, so its inner paragraph is the content to show. The made-up
    // words cannot appear in the package by chance.
    f.page->page = "<html><body><form><p>zqformpara</p></form>"
                   "<object data=\"none.bin\"><p>zqobjectfallback</p></object><p>zqafter</p></body></html>";
    f.run("saveRTFHack:", 12);
    ASSERT_NE(f.panel(), nullptr);
    const QString target = f.dir + "/page.docx";
    f.panel()->chooseURL(QUrl::fromLocalFile(target));
    EXPECT_TRUE(f.prompter->alerts.isEmpty()) << f.prompter->alerts.join('\n').toStdString();
    QStringList texts;
    for (const QJsonValue& p : exporttest::pythonDocx(target).value("paragraphs").toArray()) texts << p["all"].toString();
    // Joining the paragraphs checks their order and also that no extra or empty paragraph was
    // added around the form or the object.
    EXPECT_EQ(texts.join('|').toStdString(), "zqformpara|zqobjectfallback|zqafter");
}

TEST(RichTextCommands, RTFHackWritesTheConvertedFile) {
    Fixture f;
    f.page->page = "<html><body><p>Hello rich text</p></body></html>";
    f.run("saveRTFHack:", 14);
    ASSERT_NE(f.panel(), nullptr);
    const QString target = f.dir + "/page.rtf";
    f.panel()->chooseURL(QUrl::fromLocalFile(target));
    const QByteArray rtf = readFile(target);
    // An RTF file opens with this group, so the check tells a converted file from HTML saved under
    // another ending.
    EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.left(40).toStdString();
    EXPECT_TRUE(rtf.contains("Hello rich text"));
    // The command also has to tell the page that it is not printing in black and white.
    EXPECT_TRUE(f.page->scripts.contains("Vantry.print.makeBandW(false)"));
}

TEST(EPUBCover, ChosenCoverIsKeptAndTheDefaultRedraws) {
    Fixture f;
    f.run("saveEPUB:");
    ASSERT_NE(f.panel(), nullptr);
    VTDocumentExportCommands& c = f.commands();
    // No design and no cover: every title edit draws the default cover again.
    EXPECT_TRUE(c.showsDefaultCover());
    // Opening the panel may already have drawn the cover, so the edits are counted from this
    // value.
    const int draws = c.defaultCoverDrawCount();
    c.epubTitleField()->setText("One");
    c.epubTitleField()->setText("Two");
    // Each of the two title changes causes exactly one drawing.
    EXPECT_EQ(c.defaultCoverDrawCount(), draws + 2);

    // A cover the user chose stays through title edits.
    const QString chosen = f.dir + "/mine.png";
    QFile png(chosen);
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(exporttest::pngBytes());
    png.close();
    // Calls the image well's handler directly, which has the effect of dropping a file on it
    // without simulating the mouse.
    c.coverImageWell()->imageDroppedHandler(chosen);
    EXPECT_EQ(c.coverImagePath(), chosen);
    // A chosen cover is written to the document's metadata at once, unlike the edited title, which
    // waits for the export to be confirmed.
    EXPECT_EQ(f.document->renderTexts().metadata()->value("coverimage"), chosen);
    c.epubTitleField()->setText("Three");
    EXPECT_EQ(c.coverImagePath(), chosen);
    EXPECT_FALSE(c.showsDefaultCover());
    // The decision rests on the file's own name. In the second path the marker is only part of a
    // folder's name, so that picture counts as the user's own and is not taken for a generated
    // one.
    EXPECT_TRUE(VTDocumentExportCommands::coverPathIsGeneratedDesign("/tmp/x/Vantry-EPUB-Cover-1.png"));
    EXPECT_FALSE(VTDocumentExportCommands::coverPathIsGeneratedDesign("/tmp/Vantry-EPUB-Cover-/mine.png"));
    f.panel()->cancelPanel();
}

TEST(EPUBCover, DesignIsStoredPerDocument) {
    Fixture f;
    VTDocumentExportCommands& c = f.commands();
    EXPECT_EQ(c.savedEPUBCoverState(), std::nullopt);
    // An empty map stores nothing, so reading afterwards still gives no value rather than an empty
    // design.
    c.persistEPUBCoverState({});  // an empty design is not stored
    EXPECT_EQ(c.savedEPUBCoverState(), std::nullopt);
    const QVariantMap design{{"mode", "gradient"}, {"title", "T"}};
    c.persistEPUBCoverState(design);
    EXPECT_EQ(c.savedEPUBCoverState(), design);

    // A document without a state URL stores nothing.
    MarkdownDocument stateless;
    // Without a place for its state the document ignores the call, and a later read gives no value
    // and does not fail.
    VTDocumentExportCommands& none = VTDocumentExportCommands::forDocument(stateless);
    none.persistEPUBCoverState(design);
    EXPECT_EQ(none.savedEPUBCoverState(), std::nullopt);
}

TEST(SaveCommands, ClosedDocumentIgnoresOK) {
    Fixture f;
    f.run("saveMarkdownWithProfile:");
    // The guarded pointer is needed because the panel is deleted while the test still holds it.
    QPointer<VTExportSavePanel> panel = f.panel();
    ASSERT_NE(panel, nullptr);
    // The fixture's destructor resets the document again, which does nothing for a pointer that is
    // already empty.
    f.document.reset();
    EXPECT_TRUE(panel.isNull());  // the panel goes with its document
    EXPECT_TRUE(f.controller->calls.isEmpty());
}

TEST(SaveAccessory, OpenPopupDropsAProfileRemovedElsewhere) {
    Fixture f;
    auto& store = ExportProfileManager::sharedManager();
    // The store is shared by the whole process, so a default profile is made sure of before others
    // are added and removed.
    store.setupDefaultProfileIfNeeded();
    ASSERT_TRUE(store.createProfileWithName("Gone Soon"));
    f.run("saveHTML:");
    ASSERT_NE(f.panel(), nullptr);
    f.panel()->show();
    QComboBox* popup = VTDocumentExportCommands::findProfilePopupInSavePanel(f.panel());
    ASSERT_NE(popup, nullptr);
    EXPECT_GE(popup->findText("Gone Soon"), 0);
    ASSERT_TRUE(store.deleteProfileWithName("Gone Soon"));
    // The open panel learns of changes through this notification, and the pop-up is then expected
    // to fill itself again from the store.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("ExportProfileDidChange"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return popup->findText("Gone Soon") < 0; }, testsupport::kEndsWithin));
    f.panel()->cancelPanel();
}

TEST(SaveCommands, ClipboardSaveReplacesTheChosenFileOnlyWhenComplete) {
    Fixture f;
    const QString source = f.dir + "/clip.vttransient";
    writeFile(source, "# From the clipboard\n");
    // These three settings describe a preview of clipboard text: it shows a temporary file,
    // belongs to no saved document and has not been stored yet.
    f.document->setBaseURL(QUrl::fromLocalFile(source));
    f.document->setTransient(true);
    f.document->setClipboardSaved(false);
    const QString target = f.dir + "/kept.md";
    writeFile(target, "old contents");
    // Saving the clipboard waits inside the call until the panel is answered, so the answer has to
    // be queued beforehand. The path is captured by value because the timer fires after this
    // function has returned.
    auto answerWith = [&f](const QString& path) {
        QTimer::singleShot(0, [&f, path] {
            if (VTExportSavePanel* panel = f.panel()) panel->chooseURL(QUrl::fromLocalFile(path));
        });
    };
    // A folder that cannot take the staged copy: the save fails and the old file stays.
    const QString lockedDir = scratchDir("locked");
    writeFile(lockedDir + "/kept.md", "old contents");
    {
        exporttest::LockedFolder lock(lockedDir);
        // Permissions do not stop every account, for example root, so this part runs only where
        // the folder really refuses new files.
        if (lock.locked()) {
            answerWith(lockedDir + "/kept.md");
            EXPECT_FALSE(f.commands().saveClipboard());
            EXPECT_EQ(readFile(lockedDir + "/kept.md"), QByteArray("old contents"));
            // After a failure the document still counts as unsaved, so the user can try again.
            EXPECT_FALSE(f.document->clipboardSaved());
        }
    }
    answerWith(target);
    EXPECT_TRUE(f.commands().saveClipboard());
    EXPECT_EQ(readFile(target), QByteArray("# From the clipboard\n"));
    EXPECT_TRUE(f.document->clipboardSaved());
    // The successful save moves the document from its temporary source to the chosen file.
    EXPECT_EQ(f.document->fileURL(), QUrl::fromLocalFile(target));
    // Saved once: the command does nothing more.
    f.commands().saveClipboardPreviewToFile();
    EXPECT_EQ(f.panel(), nullptr);
}

namespace {

// Picks an item of a pop-up the way a user does: opens its list and clicks the item.
void chooseInPopup(QComboBox* popup, const QString& text) {
    const int index = popup->findText(text);
    // A failed assertion here leaves only this helper and not the test that called it, so the
    // checks after each call still run.
    ASSERT_GE(index, 0) << text.toStdString();
    popup->showPopup();
    QAbstractItemView* list = popup->view();
    // The list may appear only after a moment, and a click before that would not reach an item.
    ASSERT_TRUE(testsupport::waitUntil([list] { return list->isVisible(); }, testsupport::kEndsWithin));
    // The item's rectangle is given in the coordinates of the list's viewport, which is why the
    // click is sent to the viewport and not to the list.
    const QRect item = list->visualRect(popup->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    // Waiting for the list to close gives the pop-up time to act on the choice before the test
    // looks at it.
    ASSERT_TRUE(testsupport::waitUntil([list] { return !list->isVisible(); }, testsupport::kEndsWithin));
}

QStringList popupItems(QComboBox* popup) {
    QStringList items;
    for (int i = 0; i < popup->count(); ++i) items << popup->itemText(i);
    return items;
}

// Windows that are closed but not yet deleted can still be among the top-level widgets, so only
// visible ones are counted.
QList<ExportProfileManagementWindowController*> openProfileWindows() {
    QList<ExportProfileManagementWindowController*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<ExportProfileManagementWindowController*>(w); window && window->isVisible())
            open << window;
    return open;
}

}  // namespace

// Opens three windows that show the same profile store and repeats in each what a user can do:
// choose a profile, open the manager and add a profile. After every step the other windows have to
// agree.
TEST(ProfilePopups, EveryWindowListsChoosesAddsAndManagesTheSameProfiles) {
    Fixture f;
    // The settings environment and the name prompt are shared by the process, so both are replaced
    // here and put back at the end.
    const VTSettingsEnvironment savedEnvironment = VTSettingsEnv();
    VTInstallSettingsWindowEnvironment();
    auto& store = ExportProfileManager::sharedManager();
    store.setupDefaultProfileIfNeeded();
    ASSERT_TRUE(store.createProfileWithName("Print"));
    ASSERT_TRUE(store.createProfileWithName("Screen"));
    QStringList asked;
    // Answers the question for a profile name with "Added 1", "Added 2" and so on, and counts how
    // often it was asked. It refers to a local list, so it has to be removed before the test ends.
    VTSetProfileNamePrompt([&asked](const QString& title, const QString&, const QString&, const QString&) {
        asked << title;
        return std::optional<QString>(QStringLiteral("Added %1").arg(asked.size()));
    });
    // The three windows that offer profiles, open side by side.
    ASSERT_TRUE(f.run("saveHTML:"));
    ASSERT_NE(f.panel(), nullptr);
    f.panel()->show();
    ASSERT_TRUE(f.run("printPreview:"));
    QPointer<PDFExportWindowController> pdf = f.commands().pdfExportWindow();
    ASSERT_FALSE(pdf.isNull());
    platform::defaults().setInteger(6, QStringLiteral("lastPrefsView"));
    AppPrefsWindowController& older = AppPrefsWindowController::sharedPrefsWindowController();
    older.showWindow();
    struct Window {
        const char* name;
        QComboBox* popup;
        const char* chosen;
        QString added;  // the profile "Add Profile..." leaves listed
    };
    // The first two windows ask for a name and get the prepared answers in this order, so the rows
    // may not be rearranged. The older window does not ask and starts with "New Profile".
    const Window windows[] = {
        {"save panel", VTDocumentExportCommands::findProfilePopupInSavePanel(f.panel()), "Print", "Added 1"},
        {"PDF export window", pdf->profilePopupButton, "Screen", "Added 2"},
        {"older preferences", older.exportProfilePopup(), "Print", "New Profile"},
    };
    // All pop-ups are checked before the main loop starts, because each round reads all three of
    // them.
    for (const Window& w : windows) ASSERT_NE(w.popup, nullptr) << w.name;
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        // Every window lists the same profiles and follows a choice made in any of them.
        chooseInPopup(w.popup, QLatin1String(w.chosen));
        EXPECT_EQ(store.currentProfileName(), QLatin1String(w.chosen));
        for (const Window& other : windows) {
            EXPECT_EQ(popupItems(other.popup), popupItems(w.popup)) << other.name;
            EXPECT_EQ(other.popup->currentText(), QLatin1String(w.chosen)) << other.name;
        }
        // The two commands stay at the end of the list even after earlier rounds have added
        // profiles.
        EXPECT_EQ(popupItems(w.popup).mid(popupItems(w.popup).size() - 2),
                  (QStringList{"Add Profile...", "Manage Profiles..."}));
        // "Manage Profiles..." opens the profile window on the same profiles; the choice stays.
        chooseInPopup(w.popup, QStringLiteral("Manage Profiles..."));
        const auto managers = openProfileWindows();
        ASSERT_EQ(managers.size(), 1);
        EXPECT_EQ(managers.first()->profileNames(), store.profileNames());
        // The command is itself an entry of the pop-up, so the selection has to return to the
        // profile that was shown before.
        EXPECT_EQ(w.popup->currentText(), QLatin1String(w.chosen));
        // Closing the manager lets the next round count again from none to exactly one.
        managers.first()->closeWindow();
        // "Add Profile..." leaves a new profile that every window lists.
        chooseInPopup(w.popup, QStringLiteral("Add Profile..."));
        // Adding may finish after the click, so the store is polled first and then the pop-up of
        // every window.
        ASSERT_TRUE(testsupport::waitUntil([&] { return store.profileExistsWithName(w.added); }, testsupport::kEndsWithin));
        for (const Window& other : windows)
            EXPECT_TRUE(testsupport::waitUntil([&] { return other.popup->findText(w.added) >= 0; }, testsupport::kEndsWithin))
                << other.name;
        // The older window adds its profile in the manager, which is therefore open again and has
        // to be closed before the next round.
        for (ExportProfileManagementWindowController* window : openProfileWindows()) window->closeWindow();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(asked.size(), 2);  // the older window names its new profile in the profile window
    VTSetProfileNamePrompt(nullptr);
    older.window()->close();
    f.panel()->cancelPanel();
    pdf->pdfGenerator()->cancelGeneration();
    pdf->close();
    testsupport::waitUntil([&pdf] { return pdf.isNull(); }, std::chrono::seconds(5));
    // The default profile is made the active one first, so none of the profiles deleted below is
    // in use. The store outlives this test and has to be left with that profile alone.
    store.activateProfileWithName("Default");
    for (const QString& name : store.profileNames())
        if (name != QLatin1String("Default")) store.deleteProfileWithName(name);
    VTSetSettingsEnvironment(savedEnvironment);
}
