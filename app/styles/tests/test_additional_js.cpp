// The additional JavaScript window: the stored list of script files and the two script texts.
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include "app/styles/QFAdditionalJSWindowController.h"
#include "app/styles/tests/StylesTestSupport.h"
#include "platform/core/NotificationCenter.h"

using namespace stylestest;

namespace {

// Holds exactly the keys "path" and "name", so comparing a stored list with these maps also fails
// when an entry carries a further key or lacks one.
QVariantMap entry(const QString& path, const QString& name) {
    return QVariantMap{{"path", path}, {"name", name}};
}

// Reads the stored list rather than the window, so a change the window shows but has not stored
// fails the test. An entry without a name gives an empty string instead of being skipped, which
// keeps the size equal to the number of entries.
QStringList storedNames() {
    QStringList out;
    for (const QVariant& v : QFAdditionalJSWindowController::storedLocalJS())
        out << v.toMap().value("name").toString();
    return out;
}

}  // namespace

TEST_F(StylesTest, AddingScriptFilesStoresEachOnce) {
    const QString dir = testsupport::scratchDir("js");
    // Two dots and a suffix in capitals: the expected name "lib.min" shows that only the last
    // suffix is cut off, whatever its case.
    const QString lib = testsupport::writeFile(dir + "/lib.min.JS", "");
    const QString app = testsupport::writeFile(dir + "/app.js", "");
    int updates = 0;
    // The callback holds a reference to the local counter, so the observer has to be removed
    // before the test returns; a later post would otherwise write to a dead variable.
    const quint64 token = platform::NotificationCenter::defaultCenter().addObserver(
        "preferencesUpdatedNotification", [&](const platform::Notification&) { ++updates; });
    QFAdditionalJSWindowController window;
    // Each call of selectLocalJSFile() takes one answer from the front of this queue. The second
    // answer offers app.js again, and the list must still hold two entries afterwards.
    prompter->panelAnswers.push_back({true, {QUrl::fromLocalFile(lib), QUrl::fromLocalFile(app)}});
    prompter->panelAnswers.push_back({true, {QUrl::fromLocalFile(app)}});
    window.selectLocalJSFile();
    window.selectLocalJSFile();
    EXPECT_EQ(prompter->panels[0].prompt, "Select");
    EXPECT_TRUE(prompter->panels[0].allowsMultipleSelection);
    EXPECT_FALSE(prompter->panels[0].shouldEnableURL(QUrl::fromLocalFile(dir + "/x.Js")));
    EXPECT_TRUE(prompter->panels[0].shouldEnableURL(QUrl::fromLocalFile(lib)));
    EXPECT_EQ(QFAdditionalJSWindowController::storedLocalJS(),
              QVariantList({entry(lib, "lib.min"), entry(app, "app")}));
    EXPECT_TRUE(defaults().boolForKey("hasLocalJSPath"));
    EXPECT_EQ(updates, 2);

    // An edited name makes the entry different: choosing the file again adds it.
    window.setValueForCell(1, "name", "Application");
    prompter->panelAnswers.push_back({true, {QUrl::fromLocalFile(app)}});
    window.selectLocalJSFile();
    EXPECT_EQ(storedNames(), QStringList({"lib.min", "Application", "app"}));
    // Cancelled: nothing changes.
    window.selectLocalJSFile();
    // The queue of panel answers is empty by now, so the prompter returned a default result, which
    // stands for Cancel.
    EXPECT_EQ(storedNames().size(), 3);
    // Removing every entry leaves "hasLocalJSPath" on.
    for (int i = 0; i < 3; ++i) {
        // Row 0 is selected anew in each pass because the rows below move up after a deletion.
        // Using `i` would miss: by the third pass one row is left and row 2 no longer exists.
        window.selectRow(0);
        window.deleteLocalJS();
    }
    EXPECT_TRUE(QFAdditionalJSWindowController::storedLocalJS().isEmpty());
    EXPECT_TRUE(defaults().boolForKey("hasLocalJSPath"));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(StylesTest, ScriptFilesMoveWithTheButtonsAndByDrag) {
    // Stored before the window is made, so the window starts with three rows. No files are written
    // for these paths; moving entries only reorders them.
    defaults().setObject(QVariantList{entry("/a.js", "a"), entry("/b.js", "b"), entry("/c.js", "c")},
                         "localJS");
    QFAdditionalJSWindowController window;
    EXPECT_FALSE(window.moveUpButton()->isEnabled());
    EXPECT_FALSE(window.moveDownButton()->isEnabled());
    int selections = 0;
    const quint64 token = platform::NotificationCenter::defaultCenter().addObserver(
        "localJSMenuUpdatedNotification", [&](const platform::Notification&) { ++selections; });
    window.selectRow(0);
    EXPECT_GE(selections, 1);
    EXPECT_FALSE(window.moveUpButton()->isEnabled());
    EXPECT_TRUE(window.moveDownButton()->isEnabled());
    window.moveRowDown();
    EXPECT_EQ(storedNames(), QStringList({"b", "a", "c"}));
    // The selection follows the moved entry: "a" went from row 0 to row 1, so pressing the button
    // again would move the same script on.
    EXPECT_EQ(window.selectedRow(), 1);
    window.selectRow(2);
    EXPECT_FALSE(window.moveDownButton()->isEnabled());
    window.moveRowUp();
    EXPECT_EQ(storedNames(), QStringList({"b", "c", "a"}));

    // Drags move only the first dragged row; the first below the last becomes the last.
    std::unique_ptr<QMimeData> drag(window.dragDataForRows({0, 1}));
    // The drop row counts positions before the dragged row is taken out. From b, c, a, lifting "b"
    // leaves c, a, and position 3 becomes 3 - 1 = 2, the end. An upward drag, as in the next one
    // to row 0, needs no such correction.
    EXPECT_TRUE(window.acceptDrop(drag.get(), 3, true));
    EXPECT_EQ(storedNames(), QStringList({"c", "a", "b"}));
    drag.reset(window.dragDataForRows({2}));
    EXPECT_TRUE(window.acceptDrop(drag.get(), 0, true));
    EXPECT_EQ(storedNames(), QStringList({"b", "c", "a"}));
    EXPECT_FALSE(window.acceptDrop(drag.get(), 0, false));  // from elsewhere
    QMimeData bogus;
    bogus.setText("7");
    // The flag says the drag comes from this window, yet plain text is refused, because it is not
    // the data that dragDataForRows() makes.
    EXPECT_FALSE(window.validateDrop(&bogus, true));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(StylesTest, TextsAreStoredWhenTheWindowCloses) {
    defaults().setObject("old refs", "additionalJS");
    {
        QFAdditionalJSWindowController window;
        EXPECT_EQ(window.cdnTextField()->toPlainText(), "old refs");
        EXPECT_EQ(window.cdnTextField()->lineWrapMode(), QPlainTextEdit::NoWrap);
        window.cdnTextField()->clear();
        window.rawJSTextField()->setPlainText("console.log(1)");
        window.showWindow();
        window.closeWindow();
    }
    EXPECT_EQ(defaults().stringForKey("additionalJS"), "");
    // A null string also equals "", so the check above cannot tell an emptied text from a removed
    // key. This one shows that clearing the field stores an empty value.
    EXPECT_TRUE(defaults().persistentDomain().contains("additionalJS"));
    EXPECT_EQ(defaults().stringForKey("additionalRawJS"), "console.log(1)");
}

TEST_F(StylesTest, RevealAndEditUseTheWorkspace) {
    const QString dir = testsupport::scratchDir("js");
    const QString a = testsupport::writeFile(dir + "/a.js", "");
    defaults().setObject(QVariantList{entry(a, "a")}, "localJS");
    QFAdditionalJSWindowController window;
    window.revealJS();  // nothing selected
    EXPECT_TRUE(workspace->revealed.isEmpty());
    window.selectRow(0);
    window.revealJS();
    // Editing takes the row as an argument, while revealing goes by the selection.
    window.editJS(0);
    EXPECT_EQ(workspace->revealed, QStringList({a}));
    EXPECT_EQ(workspace->opened, QStringList({a}));
}

TEST_F(StylesTest, ValidatingKeepsEntriesWhoseFilesExist) {
    const QString dir = testsupport::scratchDir("js");
    const QString a = testsupport::writeFile(dir + "/a.js", "");
    // Four cases in one list: an existing file with an extra key, which is stripped; a folder
    // without a name, which counts as existing and gets no name filled in; a path that leads
    // nowhere, which is dropped; and a string that is no map, also dropped.
    defaults().setObject(QVariantList{QVariantMap{{"path", a}, {"name", "a"}, {"extra", 1}},
                                      QVariantMap{{"path", dir}},
                                      entry(dir + "/gone.js", "gone"), QString("junk")},
                         "localJS");
    QFAdditionalJSWindowController::validateLocalJS();
    EXPECT_EQ(QFAdditionalJSWindowController::storedLocalJS(),
              QVariantList({entry(a, "a"), QVariantMap{{"path", dir}}}));
    defaults().setObject("not a list", "localJS");
    EXPECT_TRUE(QFAdditionalJSWindowController::storedLocalJS().isEmpty());
}
