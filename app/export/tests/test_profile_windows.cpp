/*
 * Checks the window that manages export profiles and the popup that picks and saves them, using
 * real widgets against the one shared ExportProfileManager. Questions that would stop a test are
 * answered in code: Prompter replies to alerts, and a lambda given to VTSetProfileNamePrompt
 * replies when a name is asked for. A test makes its Fixture first, then its profiles, then the
 * widget under test, so the widget goes away while the hooks are still in place. Actions run on
 * the widget, and the results are read both from its table or popup and from the manager.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/document/VTAccessPrompter.h"
#include "app/export/ExportProfileManagementWindowController.h"
#include "app/export/ExportProfileManager.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// Answers every alert with one button and remembers what was asked.
class Prompter : public VTAccessPrompter {
  public:
    // Agrees by default. A test that wants a refusal sets this before the action, since runAlert
    // reads it when asked.
    int answer = kAlertFirstButtonReturn;
    QStringList messages;
    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest&) override { return {}; }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        // Title and details are joined so that one string check covers both, as with "Rename
        // Failed / Profile 'home' already exists".
        messages << request.messageText + " / " + request.informativeText;
        return answer;
    }
};

// Keeps the hooks in place for one test. The prompter is shared with the code under test, so
// changing f.prompter->answer takes effect even after it was installed.
struct Fixture {
    std::shared_ptr<Prompter> prompter = std::make_shared<Prompter>();
    Fixture() {
        VTSetSharedAccessPrompter(prompter);
        ExportProfileManager::sharedManager().setupDefaultProfileIfNeeded();
    }
    // The name prompt is cleared here too, because a test may install a lambda that refers to its
    // own local variables.
    ~Fixture() {
        VTSetSharedAccessPrompter(nullptr);
        VTSetProfileNamePrompt(nullptr);
    }
};

// The open cell editor, or null.
QLineEdit* cellEditor(QTableWidget* table) {
    // Qt makes cell editors children of the viewport. A closed editor is hidden first and deleted
    // later, so a search without the visibility check could return a stale one.
    for (QLineEdit* e : table->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) return e;
    return nullptr;
}

// The index in profileNames() is used as the table row, so both must keep the same order. A
// missing name gives -1, for which QTableWidget::item returns null.
int rowOf(ExportProfileManagementWindowController& w, const QString& name) {
    return int(w.profileNames().indexOf(name));
}

}  // namespace

TEST(ExportProfilesWindow, AddGivesUniqueNamesAndPutsTheNameIntoEditing) {
    Fixture f;
    ExportProfileManagementWindowController w;
    // Must be shown: a child of a hidden window is never visible, and cellEditor would find
    // nothing.
    w.show();
    QStringList created;
    QObject::connect(&w, &ExportProfileManagementWindowController::profileManagementWindowDidCreateProfile,
                     [&created](const QString& name) { created << name; });
    // Two adds with no wait between them, so the second has to see the first one's name as taken
    // already.
    w.addProfile();
    w.addProfile();
    ASSERT_TRUE(testsupport::waitUntil([&] { return created.size() == 2 && w.isEditingProfileName(); }, 60s));
    EXPECT_EQ(created, (QStringList{"New Profile", "New Profile 2"}));
    ASSERT_NE(cellEditor(w.profilesTableView), nullptr);
    EXPECT_EQ(cellEditor(w.profilesTableView)->text(), "New Profile 2");

    // Any capitals count as taken.
    ExportProfileManager::sharedManager().deleteProfileWithName("New Profile");
    ExportProfileManager::sharedManager().deleteProfileWithName("New Profile 2");
    // With just the lower-case "new profile" left, "New Profile" is refused and the numbering
    // starts at 2, giving "New Profile 2".
    ExportProfileManager::sharedManager().createProfileWithName("new profile");
    EXPECT_EQ(w.generateUniqueProfileName(), "New Profile 2");
}

TEST(ExportProfilesWindow, DefaultIsProtectedAndPlaceholdersShow) {
    Fixture f;
    ExportProfileManager::sharedManager().createProfileWithName("Work");
    ExportProfileManagementWindowController w;
    w.refreshProfileList();
    const int name = w.columnWithIdentifier("nameColumn"), description = w.columnWithIdentifier("descriptionColumn");
    ASSERT_GE(name, 0);
    ASSERT_GE(description, 0);
    const int def = rowOf(w, "Default"), work = rowOf(w, "Work");
    ASSERT_GE(def, 0);
    ASSERT_GE(work, 0);
    EXPECT_FALSE(w.profilesTableView->item(def, name)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(w.profilesTableView->item(work, name)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(w.profilesTableView->item(def, description)->text(), "System default export settings");
    // The placeholder is the cell's real text, so text in this cell does not prove that a
    // description is stored.
    EXPECT_EQ(w.profilesTableView->item(work, description)->text(), "Click to add description");
    // The buttons follow the selection: Default may be copied but not removed, and moving to Work
    // turns Remove back on.
    w.profilesTableView->selectRow(def);
    EXPECT_FALSE(w.removeButton->isEnabled());
    EXPECT_TRUE(w.duplicateButton->isEnabled());
    w.profilesTableView->selectRow(work);
    EXPECT_TRUE(w.removeButton->isEnabled());
}

TEST(ExportProfilesWindow, RemoveAsksFirst) {
    Fixture f;
    ExportProfileManager::sharedManager().createProfileWithName("Work");
    ExportProfileManagementWindowController w;
    w.refreshProfileList();
    w.profilesTableView->selectRow(rowOf(w, "Work"));
    // Buttons count up from kAlertFirstButtonReturn, so one more is the second button.
    f.prompter->answer = kAlertFirstButtonReturn + 1;  // Cancel
    w.removeProfile();
    ASSERT_EQ(f.prompter->messages.size(), 1);
    EXPECT_TRUE(f.prompter->messages[0].contains("Work"));
    EXPECT_TRUE(ExportProfileManager::sharedManager().profileExistsWithName("Work"));
    f.prompter->answer = kAlertFirstButtonReturn;  // Remove
    // No new selectRow is needed, as the cancelled removal left the row selected.
    w.removeProfile();
    EXPECT_FALSE(ExportProfileManager::sharedManager().profileExistsWithName("Work"));
    EXPECT_EQ(rowOf(w, "Work"), -1);
}

TEST(ExportProfilesWindow, EditsRenameDescribeAndTabMovesToTheDescription) {
    Fixture f;
    auto& manager = ExportProfileManager::sharedManager();
    manager.createProfileWithName("Work");
    manager.createProfileWithName("Home");
    ExportProfileManagementWindowController w;
    w.show();
    w.refreshProfileList();
    const int name = w.columnWithIdentifier("nameColumn"), description = w.columnWithIdentifier("descriptionColumn");
    // Setting the item's text stands in for a typed edit. The blanks at both ends are trimmed
    // before the manager stores it.
    w.profilesTableView->item(rowOf(w, "Work"), description)->setText("  For the office ");
    testsupport::spin(50ms);
    EXPECT_EQ(manager.descriptionForProfile("Work"), "For the office");
    // Clashes with "Home" although the capitals differ. The refusal shows as one alert, and the
    // profile keeps its old name.
    w.profilesTableView->item(rowOf(w, "Work"), name)->setText("home");
    testsupport::spin(50ms);
    ASSERT_EQ(f.prompter->messages.size(), 1);
    EXPECT_TRUE(f.prompter->messages[0].startsWith("Rename Failed / Profile 'home' already exists")) << f.prompter->messages[0].toStdString();
    EXPECT_GE(rowOf(w, "Work"), 0);
    // The row is looked up again for each edit, so the test does not depend on where a renamed
    // profile lands.
    w.profilesTableView->item(rowOf(w, "Work"), name)->setText("Office");
    testsupport::spin(50ms);
    EXPECT_TRUE(manager.profileExistsWithName("Office"));

    w.startEditingProfileNameAtRow(rowOf(w, "Office"));
    QLineEdit* editor = cellEditor(w.profilesTableView);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Office");
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(w.profilesTableView->currentColumn(), description);
    // Tab closed the name editor, so the earlier pointer must not be used again; the open editor
    // is searched for anew.
    ASSERT_NE(cellEditor(w.profilesTableView), nullptr);
    // The description was stored under "Work", so finding it here also shows that a rename carries
    // it along.
    EXPECT_EQ(cellEditor(w.profilesTableView)->text(), "For the office");
}

TEST(ExportProfilesWindow, DuplicateProposesACopyName) {
    Fixture f;
    ExportProfileManager::sharedManager().createProfileWithName("Work");
    ExportProfileManager::sharedManager().setDescriptionForProfile("Desc", "Work");
    QString initial;
    // Returns the proposed name unchanged, like a user who accepts it, and keeps it for the check
    // below.
    VTSetProfileNamePrompt([&initial](const QString&, const QString&, const QString& start, const QString&) {
        initial = start;
        return std::optional<QString>(start);
    });
    ExportProfileManagementWindowController w;
    w.refreshProfileList();
    w.profilesTableView->selectRow(rowOf(w, "Work"));
    w.duplicateProfile();
    EXPECT_EQ(initial, "Work Copy");
    EXPECT_EQ(ExportProfileManager::sharedManager().descriptionForProfile("Work Copy"), "Desc");
}

TEST(ExportProfilePopup, SaveAsCreatesAndSelectsTheProfile) {
    Fixture f;
    VTSetProfileNamePrompt([](const QString&, const QString&, const QString&, const QString&) {
        return std::optional<QString>("  Print run ");
    });
    ExportProfileViewController controls;
    int updates = 0;
    QObject::connect(&controls, &ExportProfileViewController::profileViewControllerDidUpdateProfiles, [&updates] { ++updates; });
    controls.showSaveAsDialog();
    EXPECT_EQ(ExportProfileManager::sharedManager().currentProfileName(), "Print run");
    EXPECT_EQ(controls.profilePopupButton->currentText(), "Print run");
    // Exactly one signal, although saving both creates the profile and makes it current.
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(controls.saveButton->isEnabled());  // nothing changed since
    EXPECT_GE(controls.profilePopupButton->findText("Manage Profiles..."), 0);
}
