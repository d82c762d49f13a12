// An action row on its own: the type menu per phase, the handlers, the linked number fields,
// the missing-file warning, the wrapping of fields into lines, the environment editor and the
// checks on the files a command or script names.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/Tessary/VTTessaryEnvEditorViewController.h"
#include "app/Tessary/tests/ActionRowSupport.h"
#include "app/Tessary/tests/TessaryTestSupport.h"

using tessarytest::Row;

namespace {

// The entry is hidden in the popup's list view and not removed from the model. Its index is found
// by type, and the popup keeps its 27 entries and its current item.
bool runProcessorHidden(QComboBox* popup) {
    auto* list = qobject_cast<QListView*>(popup->view());
    return list->isRowHidden(popup->findData(int(VTTessaryActionTypeRunProcessor)));
}

// Imitates a user who types and leaves the field. QLineEdit does not emit editingFinished for
// setText, so the signal is sent here; without it the row would not take the text as finished
// input.
void type(QLineEdit* field, const QString& text) {
    field->setText(text);
    Q_EMIT field->editingFinished();
}

}  // namespace

// A row for the Preprocess phase hides Run Processor in the type menu, but an action that already
// has this type must not be changed by that.
TEST(ActionRows, PreprocessRulesOfferNoRunProcessorUntilThePhaseChanges) {
    Row row(QStringLiteral("Preprocess"));
    row.show(VTTessaryAction(VTTessaryActionTypeRunProcessor));
    auto* popup = row.ref<QComboBox>("typePopup");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(runProcessorHidden(popup));
    // The action keeps its type, still selected.
    EXPECT_EQ(popup->currentData().toInt(), int(VTTessaryActionTypeRunProcessor));
    // The same popup pointer is used after the change, so setPhase has to update the menu in place
    // and not rebuild it.
    row.cell.setPhase(QStringLiteral("Process"));
    EXPECT_FALSE(runProcessorHidden(popup));
    EXPECT_EQ(popup->count(), 27);
}

// A parameter the new type has no field for stays in the action, so switching back does not lose
// what was entered.
TEST(ActionRows, ChangingTheTypeRebuildsAndKeepsTheOldParameters) {
    Row row;
    row.show(VTTessaryAction(VTTessaryActionTypeSetMetadata, QVariantMap{{"key", "k"}}));
    auto* popup = row.ref<QComboBox>("typePopup");
    popup->setCurrentIndex(popup->findData(int(VTTessaryActionTypeRunCommand)));
    // The handler reads the new type from the popup's current item, so the index has to be set
    // first.
    row.cell.actionTypeChanged(popup);
    EXPECT_EQ(row.cell.action().type(), quint64(VTTessaryActionTypeRunCommand));
    EXPECT_EQ(row.param("key").toString(), "k");
    // The type travels through the same delegate call as a parameter, under the key "type". Run
    // Command has the number 1.
    EXPECT_EQ(row.delegate.updates.last(), qMakePair(QStringLiteral("type"), QVariant(1)));
    EXPECT_TRUE(row.control<QLineEdit>("command"));
    EXPECT_FALSE(row.control<QLineEdit>("key"));
}

// Rebuilding depends on the identity of the action, not on equal contents. Passing the same action
// again must leave the controls alone, since replacing them would take away a field the user is
// editing.
TEST(ActionRows, SameActionAgainKeepsTheControlsAnEqualCopyRebuilds) {
    Row row;
    const VTTessaryAction a(VTTessaryActionTypeSetMetadata, QVariantMap{{"key", "k"}});
    row.show(a);
    QWidget* key = row.control<QLineEdit>("key");
    row.show(a);
    EXPECT_EQ(row.control<QLineEdit>("key"), key);
    const VTTessaryAction equal(VTTessaryActionTypeSetMetadata, QVariantMap{{"key", "k"}});
    row.show(equal);
    // The old pointer is compared and not dereferenced, as its widget may be gone after the
    // rebuild.
    EXPECT_NE(row.control<QLineEdit>("key"), key);
}

TEST(ActionRows, ControlsStoreTheirValues) {
    Row row;
    // An explicit false gives the checkbox a known start, so the first click stores 1 and the
    // second 0.
    row.show(VTTessaryAction(VTTessaryActionTypeFindReplace, QVariantMap{{"isRegex", false}}));
    auto* regex = row.control<QCheckBox>("isRegex");
    ASSERT_TRUE(regex);
    regex->click();
    EXPECT_EQ(row.param("isRegex"), QVariant(1));
    regex->click();
    EXPECT_EQ(row.param("isRegex"), QVariant(0));
    type(row.control<QLineEdit>("search"), "needle");
    EXPECT_EQ(row.param("search").toString(), "needle");
    EXPECT_EQ(row.delegate.updates.last(), qMakePair(QStringLiteral("search"), QVariant("needle")));

    Row title;
    title.show(VTTessaryAction(VTTessaryActionTypeAddTitle));
    auto* source = title.control<QComboBox>("titleSource");
    // The popup shows its first source, but the action has no titleSource until the user picks
    // one. Position popups differ: building stores the shown item.
    EXPECT_FALSE(title.param("titleSource").isValid());  // shown, not stored
    source->setCurrentIndex(1);
    title.cell.fieldPopUpChanged(source);
    EXPECT_EQ(title.param("titleSource").toString(), "Metadata");
}

// A text field cannot show the number 42 as its text, so it stays empty. The stored value must
// survive until the user really types something.
TEST(ActionRows, AValueOfAnotherTypeShowsEmptyAndStaysUntilEdited) {
    Row row;
    row.show(VTTessaryAction(VTTessaryActionTypeSetMetadata, QVariantMap{{"key", 42}}));
    auto* key = row.control<QLineEdit>("key");
    EXPECT_EQ(key->text(), "");
    // Finishing without a change must not write the empty text over the stored 42, nor report an
    // update.
    Q_EMIT key->editingFinished();  // left without typing
    EXPECT_EQ(row.param("key"), QVariant(42));
    EXPECT_TRUE(row.delegate.updates.isEmpty());
    type(key, "title");
    EXPECT_EQ(row.param("key").toString(), "title");
}

// Each number lives in three places, the parameter, the text field and the stepper, and after any
// edit all three must agree.
TEST(ActionRows, LinkedNumberFieldsClampAndFollowEachOther) {
    struct Case {
        quint64 type;
        const char* field;
        const char* stepper;
        const char* key;
        QString typed;
        int stored;
    };
    // Typed values move to the nearest limit: the amount stays within -5 and 5, and the levels
    // within 1 and 6. So -12 becomes -5 and 9 levels become 6. Text that is no number counts as 0,
    // which is a valid amount.
    const QList<Case> table = {
        {8, "shiftHeaderAmountField", "shiftHeaderStepper", "amount", "9", 5},
        {8, "shiftHeaderAmountField", "shiftHeaderStepper", "amount", "-12", -5},
        {8, "shiftHeaderAmountField", "shiftHeaderStepper", "amount", "x", 0},
        {10, "minLevelsField", "minLevelsStepper", "minLevels", "0", 1},
        {10, "maxLevelsField", "maxLevelsStepper", "maxLevels", "9", 6},
    };
    for (const Case& c : table) {
        Row row;
        row.show(VTTessaryAction(c.type));
        auto* field = row.ref<QLineEdit>(c.field);
        auto* stepper = row.ref<QSpinBox>(c.stepper);
        ASSERT_TRUE(field && stepper);
        type(field, c.typed);
        EXPECT_EQ(row.param(c.key), QVariant(c.stored)) << c.field << " " << c.typed.toStdString();
        EXPECT_EQ(field->text(), QString::number(c.stored));
        EXPECT_EQ(stepper->value(), c.stored);
    }
    Row row;
    row.show(VTTessaryAction(VTTessaryActionTypeShiftHeaders, QVariantMap{{"amount", 4}}));
    auto* stepper = row.ref<QSpinBox>("shiftHeaderStepper");
    // The other direction, from stepper to field: 4 steps to 5, and the second step has no effect
    // at the upper limit.
    stepper->stepUp();
    stepper->stepUp();  // stops at 5
    EXPECT_EQ(row.param("amount"), QVariant(5));
    EXPECT_EQ(row.ref<QLineEdit>("shiftHeaderAmountField")->text(), "5");
}

// The text field and the checkbox for Text Match belong to that position alone. They exist from
// the start and are hidden for the others, so the row need not be rebuilt when the position
// changes.
TEST(ActionRows, PositionPopupShowsTextMatchInputsAndStoresTheCode) {
    Row row;
    row.show(VTTessaryAction(VTTessaryActionTypeInsertFile, QVariantMap{{"tocPosition", "Top"}}));
    auto* position = row.ref<QComboBox>("positionPopUp");
    auto* match = row.ref<QLineEdit>("textMatchField");
    auto* all = row.ref<QCheckBox>("allMatchesCheckbox");
    ASSERT_TRUE(position && match && all);
    // The cell is not on screen, so isVisible would be false for every control. isHidden tells
    // whether the row itself hid the field.
    EXPECT_TRUE(match->isHidden());
    // A hidden field keeps its space, so the other controls do not move when it appears.
    EXPECT_TRUE(match->sizePolicy().retainSizeWhenHidden());
    // Drops what building the row reported, so the counts below cover the user's choice alone.
    row.delegate.updates.clear();
    position->setCurrentIndex(position->findData("Text Match"));
    row.cell.positionPopUpChanged(position);
    EXPECT_FALSE(match->isHidden());
    EXPECT_FALSE(all->isHidden());
    EXPECT_EQ(row.param("insertAt").toString(), "textMatch");
    // One choice gives two reports, the title "Text Match" first and then its code "textMatch".
    EXPECT_EQ(row.delegate.keys(), (QStringList{"tocPosition", "insertAt"}));
    row.cell.positionPopUpChanged(position);  // the same again changes nothing
    EXPECT_EQ(row.delegate.updates.size(), 2);
}

// The path fields of Insert CSS File and Insert File are checked against the disk when the row is
// built and again when an edit ends. An empty path is not treated as missing, and a workflow path
// is not checked.
TEST(ActionRows, MissingFilesTurnThePathFieldOrange) {
    const QString dir = testsupport::scratchDir("paths");
    const QString existing = testsupport::writeFile(dir + "/style.css", "p{}");
    struct Case {
        quint64 type;
        QString path;
        bool warned;
    };
    const QList<Case> table = {
        {VTTessaryActionTypeInsertCSSFile, dir + "/missing.css", true},
        {VTTessaryActionTypeInsertCSSFile, existing, false},
        {VTTessaryActionTypeInsertCSSFile, dir, false},  // a folder exists
        {VTTessaryActionTypeInsertCSSFile, "", false},
        {VTTessaryActionTypeInsertFile, dir + "/none.md", true},
        {VTTessaryActionTypeRunAutomatorWorkflow, dir + "/none.workflow", false},
    };
    for (const Case& c : table) {
        Row row;
        // The workflow type keeps its path under another key, and the control is found by that key
        // as well.
        const QString key = c.type == VTTessaryActionTypeRunAutomatorWorkflow ? "workflowPath" : "path";
        row.show(VTTessaryAction(c.type, QVariantMap{{key, c.path}}));
        auto* field = row.control<QLineEdit>(key);
        ASSERT_TRUE(field);
        const bool orange = field->palette().color(QPalette::Text) == VTTessaryActionCellView::missingFileColor();
        EXPECT_EQ(orange, c.warned) << c.path.toStdString();
        // The warning replaces the usual tooltip with one naming the path, and a field without a
        // warning must still have the usual one.
        if (c.warned) {
            EXPECT_EQ(field->toolTip(), "File not found: " + c.path);
        } else if (c.type != VTTessaryActionTypeRunAutomatorWorkflow) {
            EXPECT_EQ(field->toolTip(), "Enter the file path");
        }
    }
    // Typing a path that exists clears the warning.
    Row row;
    row.show(VTTessaryAction(VTTessaryActionTypeInsertCSSFile, QVariantMap{{"path", dir + "/missing.css"}}));
    auto* field = row.control<QLineEdit>("path");
    // Ends the edit as well as setting the text.
    type(field, existing);
    EXPECT_NE(field->palette().color(QPalette::Text), VTTessaryActionCellView::missingFileColor());
}

// The fields are spread over the lines of a grid according to the width of the cell, and the
// height that results is reported to the delegate, which has to make room for the row.
TEST(ActionRows, FieldsWrapIntoLinesAndReportTheirHeight) {
    // No width known: 600 points. Insert File has five views: they cannot share one line.
    Row row;
    row.show(VTTessaryAction(VTTessaryActionTypeInsertFile));
    auto* grid = row.cell.fieldsStackView()->findChild<QWidget*>("fieldsGrid");
    ASSERT_TRUE(grid);
    auto* layout = qobject_cast<QGridLayout*>(grid->layout());
    EXPECT_GE(layout->rowCount(), 2);
    // A continuation line begins with the 170-point spacer.
    QWidget* spacer = layout->itemAtPosition(1, 0)->widget();
    EXPECT_EQ(spacer->minimumWidth(), 170);
    ASSERT_FALSE(row.delegate.heights.isEmpty());
    // The reported height is two more than the size hint. The last report counts, since building
    // may send several.
    EXPECT_EQ(row.delegate.heights.last(), row.cell.sizeHint().height() + 2);

    // A wide row keeps two short fields on the first line.
    Row wide;
    // The width has to be set before show, because the lines are worked out while the fields are
    // built.
    wide.cell.resize(1200, 40);
    wide.show(VTTessaryAction(VTTessaryActionTypeSetMetadata));
    auto* wideGrid = qobject_cast<QGridLayout*>(wide.cell.fieldsStackView()->findChild<QWidget*>("fieldsGrid")->layout());
    EXPECT_EQ(wideGrid->rowCount(), 1);

    // Types without fields show the type popup alone and report no height.
    for (quint64 t : {9, 18, 20, 21, 22, 23}) {
        Row bare;
        bare.show(VTTessaryAction(t));
        // With no fields there is no grid, no height to report and no editable control, so a
        // caller of firstEditableField must expect nullptr.
        EXPECT_TRUE(bare.delegate.heights.isEmpty()) << t;
        EXPECT_FALSE(bare.cell.fieldsStackView()->findChild<QWidget*>("fieldsGrid"));
        EXPECT_EQ(bare.cell.firstEditableField(), nullptr);
    }
}

// The first and last editable controls are the ends at which keyboard focus enters and leaves a
// row. They need not be text fields: the last one here is a button, and in Find & Replace a
// checkbox.
TEST(ActionRows, KeyboardOrderRunsThroughTheRowsControls) {
    Row row;
    row.show(VTTessaryAction(VTTessaryActionTypeRunCommand));
    auto* command = row.control<QLineEdit>("command");
    auto* picker = row.control<QPushButton>("filePicker");
    auto* env = row.control<QPushButton>("envEditor");
    EXPECT_EQ(row.cell.firstEditableField(), command);
    EXPECT_EQ(row.cell.lastEditableField(), env);
    EXPECT_EQ(env->text(), "ENV");
    EXPECT_EQ(env->size(), QSize(40, 24));
    // The label of the field descriptor serves as the accessible name.
    EXPECT_EQ(picker->accessibleName(), "\u2026");

    Row find;
    find.show(VTTessaryAction(VTTessaryActionTypeFindReplace));
    EXPECT_EQ(find.cell.firstEditableField(), find.control<QLineEdit>("search"));
    EXPECT_EQ(find.cell.lastEditableField(), find.control<QCheckBox>("allMatches"));
}

TEST(ActionRows, InsertTextAsksTheDelegateForItsEditor) {
    Row row;
    row.show(VTTessaryAction(VTTessaryActionTypeInsertText));
    auto* edit = row.control<QPushButton>("popupEditor");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), "Edit Text\u2026");
    // The click goes to the recording delegate, whose counter rises from 0 to 1.
    edit->click();
    EXPECT_EQ(row.delegate.popupRequests, 1);
}

TEST(ActionRows, FilePickerStoresTheChosenPath) {
    const QString dir = testsupport::scratchDir("picker");
    const QString css = testsupport::writeFile(dir + "/a.css", "p{}");
    const QString tool = testsupport::writeFile(dir + "/bin/tool", "#!/bin/sh\n");
    VTTessaryActionCellView::FilePickerRequest asked;
    std::optional<QString> answer = css;
    // The hook takes the place of the file dialog, keeps the request and returns a prepared
    // answer. It is shared by all cells and refers to local variables of this test, so it has to
    // be cleared before the test returns. For that reason the checks here are EXPECT and not
    // ASSERT, which could leave early.
    VTTessaryActionCellView::runFilePicker = [&](const VTTessaryActionCellView::FilePickerRequest& r) {
        asked = r;
        return answer;
    };
    Row row;
    // Starts with a missing file, so that the check on the colour proves that picking a file also
    // clears the warning.
    row.show(VTTessaryAction(VTTessaryActionTypeInsertCSSFile, QVariantMap{{"path", dir + "/gone.css"}}));
    row.control<QPushButton>("filePicker")->click();
    EXPECT_EQ(asked.nameFilters, QStringList{"*.css"});
    EXPECT_EQ(row.param("path").toString(), css);
    EXPECT_NE(row.control<QLineEdit>("path")->palette().color(QPalette::Text), VTTessaryActionCellView::missingFileColor());

    Row command;
    command.show(VTTessaryAction(VTTessaryActionTypeRunCommand, QVariantMap{{"command", tool + " --flag"}}));
    answer = css;
    command.control<QPushButton>("filePicker")->click();
    EXPECT_EQ(asked.prompt, "Select Executable");
    // The dialog opens in the folder of the program the command names: the option "--flag" is left
    // out, and "/bin/tool" below the scratch folder gives "/bin".
    EXPECT_EQ(asked.directory, dir + "/bin");
    EXPECT_TRUE(asked.nameFilters.isEmpty());
    EXPECT_EQ(command.param("command").toString(), css);  // the whole command, option included

    // An empty answer stands for a cancelled dialog. Nothing is stored then, not even an empty
    // path.
    answer.reset();
    Row cancelled;
    cancelled.show(VTTessaryAction(VTTessaryActionTypeInsertCSSFile));
    cancelled.control<QPushButton>("filePicker")->click();
    EXPECT_FALSE(cancelled.param("path").isValid());
    VTTessaryActionCellView::runFilePicker = nullptr;
}

// ---- Environment editor

TEST(EnvEditor, RowsAreSanitisedAndReportedWhole) {
    struct Case {
        QVariant stored;
        int rows;
    };
    // A missing value or one that is not a list gives a single blank row. In a list, entries that
    // are not maps are dropped, so three entries with "junk" among them give two rows.
    const QList<Case> table = {
        {QVariant(), 1},
        {QVariantMap{{"A", "1"}}, 1},  // not a list
        {QVariantList{QVariantMap{{"key", "A"}}, "junk", QVariantMap{{"key", "B"}, {"value", "2"}}}, 2},
    };
    for (const Case& c : table) {
        VTTessaryEnvEditorViewController editor(c.stored);
        EXPECT_EQ(editor.numberOfRows(), c.rows);
        // Both keys must be present as strings in each row: the entry A comes without a value and
        // gets an empty one.
        for (const QVariantMap& row : editor.envVars()) {
            EXPECT_TRUE(row.value("key").typeId() == QMetaType::QString);
            EXPECT_TRUE(row.value("value").typeId() == QMetaType::QString);
        }
    }
    QList<QVariantList> reports;
    VTTessaryEnvEditorViewController editor(QVariantList{QVariantMap{{"key", "A"}}});
    // Each report carries the whole list and not the changed row, so the receiver can store it as
    // it is.
    editor.onEnvChanged = [&](const QVariantList& rows) { reports << rows; };
    EXPECT_EQ(editor.fieldAt(0, "value")->text(), "");
    QLineEdit* key = editor.fieldAt(0, "key");
    key->setText("PATH");
    // Setting the text does not report anything yet; the list goes out when editing ends.
    editor.controlTextDidEndEditing(key);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.last(), (QVariantList{QVariantMap{{"key", "PATH"}, {"value", ""}}}));
    // Removing the last row leaves a blank one in its place, so there is still a row to type in.
    // This counts as a change and is reported.
    editor.removeRow(0);
    EXPECT_EQ(reports.last(), (QVariantList{QVariantMap{{"key", ""}, {"value", ""}}}));
    // The index is past the end, so the call changes nothing and the number of reports stays at
    // two.
    editor.removeRow(5);  // a row that is gone
    EXPECT_EQ(reports.size(), 2);
}

// Follows an added variable from the button in the table, through the editor's report, to the
// parameter of the action.
TEST(EnvEditor, PlusAddsAtTheEndAndTheRowStoresTheList) {
    Row row;
    row.show(VTTessaryAction(VTTessaryActionTypeRunCommand,
                             QVariantMap{{"envVars", QVariantList{QVariantMap{{"key", "A"}, {"value", "1"}},
                                                                  QVariantMap{{"key", "B"}, {"value", "2"}},
                                                                  QVariantMap{{"key", "C"}, {"value", "3"}}}}}));
    row.cell.show();
    row.control<QPushButton>("envEditor")->click();
    ASSERT_TRUE(row.cell.envPopover());
    auto* editor = row.cell.envPopover()->findChild<VTTessaryEnvEditorViewController*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(row.cell.envPopover()->size(), QSize(400, 240));
    // Column 2 of a row holds its plus button. The one of the first row is used on purpose: the
    // new row must still go to the end and not below row 0.
    auto* plus = qobject_cast<QPushButton*>(editor->tableView()->cellWidget(0, 2));
    plus->click();
    // Read while the popover is still open, so the row must store each change at once and not on
    // closing. Three rows become four, with the blank one at index 3.
    const QVariantList stored = row.param("envVars").toList();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[0].toMap().value("key"), "A");
    EXPECT_EQ(stored[3], (QVariantMap{{"key", ""}, {"value", ""}}));
    // The button closes what it opened.
    row.control<QPushButton>("envEditor")->click();
    // Waits for a limited time, since the popover may disappear only after the click has returned.
    EXPECT_TRUE(testsupport::waitUntil([&] { return row.cell.envPopover() == nullptr; }, testsupport::kEndsWithin));
}

// ---- Files a command or script names

TEST(ActionAccess, CommandTokensThatReadAsPaths) {
    // The tilde in a command is replaced by the home folder, so the expected paths are built from
    // the same source.
    const QString home = QDir::homePath();
    // Quotes and a backslash before a space keep a path in one token. A token counts as a path if
    // it has a slash and does not begin with a hyphen, so "--opt=/etc/x" and "-I/include" are left
    // out, as is "plain". A path named twice is listed twice, and an unclosed quote runs to the
    // end of the command.
    const QList<QPair<QString, QStringList>> table = {
        {"/usr/bin/tool --opt=/etc/x \"/a b/c\" rel/file plain", {"/usr/bin/tool", "/a b/c", "rel/file"}},
        {"run my\\ file/x.txt", {"my file/x.txt"}},
        {"cat ~/notes.md ~/notes.md", {home + "/notes.md", home + "/notes.md"}},
        {"'unterminated/path", {"unterminated/path"}},
        {"-I/include", {}},
        {"", {}},
    };
    for (const auto& [command, paths] : table)
        EXPECT_EQ(VTTessaryActionCellView::extractFilePathsFromCommand(command), paths) << command.toStdString();
    // Spaces and tabs around the text are ignored before it is judged.
    EXPECT_TRUE(VTTessaryActionCellView::isLikelyFilePath("  ~/x\t"));
    EXPECT_FALSE(VTTessaryActionCellView::isLikelyFilePath("--flag"));
    // The extension decides, whatever its case. A file without one is not taken for a script, even
    // if it could be one.
    EXPECT_TRUE(VTTessaryActionCellView::isScriptFile("/x/RUN.PY"));
    EXPECT_FALSE(VTTessaryActionCellView::isScriptFile("/x/tool"));
}

TEST(ActionAccess, ExecutablesNamedInAScript) {
    const QString dir = testsupport::scratchDir("exec");
    const QString tool = testsupport::writeFile(dir + "/tool", "#!/bin/sh\n");
    ::chmod(tool.toLocal8Bit().constData(), 0755);
    // The script names one program twice, one in quotes, one that does not exist outside a bin
    // folder, and the shell itself both in the first line and as a command.
    const QString script = "#!/bin/sh\n/home/me/bin/fmt \"$1\"\n'/opt/x/bin/run' a\n/home/me/bin/fmt again\n"
                           "/usr/libexec/never-there-tool\n/bin/sh -c true\n";
    const QStringList found = VTTessaryActionCellView::extractAbsoluteExecutablePathsFromScript(script);
    EXPECT_TRUE(found.contains("/home/me/bin/fmt"));  // listed though it does not exist
    // Unlike the paths of a command, each program is listed once.
    EXPECT_EQ(found.count("/home/me/bin/fmt"), 1);
    EXPECT_TRUE(found.contains("/opt/x/bin/run"));
    // This path and the two in bin folders under /home and /opt are all made up, yet just this one
    // is left out, so the place of a path decides whether it has to exist.
    EXPECT_FALSE(found.contains("/usr/libexec/never-there-tool"));
    EXPECT_TRUE(found.contains("/bin/sh"));  // exists and runs
    EXPECT_TRUE(VTTessaryActionCellView::extractAbsoluteExecutablePathsFromScript("").isEmpty());
}

// The three checks return nothing, so their log lines are the sole evidence of what they found.
TEST(ActionAccess, UnreadableFilesAreLoggedReadableOnesAreNot) {
    const QString dir = testsupport::scratchDir("locked");
    const QString locked = testsupport::writeFile(dir + "/locked.sh", "echo\n");
    const QString open = testsupport::writeFile(dir + "/open.sh", "echo\n");
    // Root reads everything: which file is unreadable is decided here.
    VTTessaryActionCellView::isReadable = [&](const QString& path) { return path != locked; };
    // Lives to the end of the test, so it records the lines of all four calls below.
    tessarytest::LogCapture log;
    // Two paths in one command, one readable and one not: each is checked for itself, so the log
    // must name just the locked one.
    VTTessaryActionCellView::checkAndRequestFileAccessForCommand(open + " " + locked);
    VTTessaryActionCellView::checkAndRequestFileAccessForExternalScript(locked);
    VTTessaryActionCellView::checkAndRequestFileAccessForScript("", locked);
    // A bare interpreter name is passed where the call before had a path.
    VTTessaryActionCellView::checkAndRequestFileAccessForScript("", "bash");
    EXPECT_TRUE(log.contains("Failed to get access to file: " + locked));
    EXPECT_TRUE(log.contains("Failed to get access to script file: " + locked));
    EXPECT_FALSE(log.contains(open));
    EXPECT_FALSE(log.contains("Failed to read script file"));  // it was read all the same
    // The hook is shared and refers to a local variable, so it is cleared before the test ends.
    VTTessaryActionCellView::isReadable = nullptr;
}
