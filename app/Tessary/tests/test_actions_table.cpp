// The actions table in the rules window, headless: rows per action, adding and removing (by
// button and by key), reordering, cached row heights, the keyboard order from the condition
// editor to the add button, and the Insert Text popover.
#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "app/Tessary/VTTessaryActionsTableView.h"
#include "app/Tessary/VTTessaryPredicateEditor.h"
#include "app/Tessary/VTTessaryRuleListModel.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/Tessary/VTTessaryShortcutController.h"
#include "app/Tessary/VTTessaryWindowController.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

// The value is "v" in every action made here, so the key alone tells one action from another after
// a move or a removal.
VTTessaryAction metadata(const QString& key) {
    return VTTessaryAction(VTTessaryActionTypeSetMetadata, QVariantMap{{"key", key}, {"value", "v"}});
}

// Shows the rules window over one saved rule in a scratch folder. Members are built in the order
// they are declared and destroyed in reverse. The folder must therefore come before the two paths
// made from it, and the set before the shortcuts and the controller, which hold its address.
struct Window {
    QString dir = testsupport::scratchDir("rules");
    QString path = dir + "/VTTessaryRules.dat";
    platform::UserDefaults defaults{dir + "/defaults.plist"};
    VTTessaryRuleSet set{path, defaults};
    VTTessaryShortcutController shortcuts{&set};
    VTTessaryWindowController controller{&set, &shortcuts};
    VTTessaryRule rule;

    // The rule is saved before the window shows, and the window must be active before a test sends
    // keys, since keyboard focus depends on it. The member `rule` stays behind as a copy, so tests
    // can compare its ruleID with what the table shows.
    explicit Window(QList<VTTessaryAction> actions = {}) {
        rule.name = "Rule";
        rule.phase = "Process";
        rule.actions = std::move(actions);
        set.setRules({rule});
        EXPECT_TRUE(set.save());
        // Replaced by a function that does nothing, so a refresh of open documents has no effect
        // in these tests.
        controller.refreshOpenDocuments = [] {};
        controller.window()->resize(900, 640);
        controller.window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        QApplication::setActiveWindow(controller.window());
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller.window()));
        // The actions table follows the selection in the rules table, so without this line it
        // would have no rows.
        controller.rulesTableView()->selectRow(0);
    }
    VTTessaryActionsTableController& table() { return *controller.actionsTableController(); }
    // Flushes the pending save, then loads a second rule set from the same file. The result is
    // what reached the disk, not what the window holds in memory. A file without rules gives an
    // empty list.
    QList<VTTessaryAction> stored() {
        controller.finishPendingSave();
        platform::UserDefaults d{dir + "/defaults.plist"};
        VTTessaryRuleSet fromFile(path, d);
        const auto rules = fromFile.rules();
        return rules.isEmpty() ? QList<VTTessaryAction>() : rules.first().actions;
    }
    // Reads the rules in memory and skips the file. It needs at least one rule, because first()
    // must not be called on an empty list.
    QList<VTTessaryAction> live() const { return set.rules().first().actions; }
    void selectAction(int row) { table().actionsTableView()->selectRow(row); }
    // Gives the table itself the focus and sends it the key. A key meant for a field inside a row
    // has to go to that field directly.
    void key(int key) {
        QTableView* view = table().actionsTableView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key(key));
    }
};

}  // namespace

TEST(ActionsTable, ShowsOneRowPerActionOfTheSelectedRule) {
    Window w({metadata("a"), metadata("b")});
    ASSERT_TRUE(w.controller.actionsTableController());
    EXPECT_EQ(w.table().shownRuleID(), w.rule.ruleID);
    EXPECT_EQ(w.table().numberOfRows(), 2);
    auto* cell = w.table().cellAt(1);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->actionRowIndex(), 1);
    EXPECT_EQ(cell->owningRuleID(), w.rule.ruleID);
    EXPECT_EQ(cell->phase(), "Process");
    EXPECT_EQ(cell->action().parameter("key").toString(), "b");
    w.controller.rulesTableView()->clearSelection();
    EXPECT_EQ(w.table().numberOfRows(), 0);
}

TEST(ActionsTable, AddAppendsANewActionAndSavesIt) {
    Window w({metadata("a")});
    w.table().addActionButton()->click();
    const QList<VTTessaryAction> stored = w.stored();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].type(), quint64(VTTessaryActionTypeSetMetadata));
    // The whole map is compared, so a new action may carry a name and no other parameter.
    EXPECT_EQ(stored[1].parameters(), (QVariantMap{{"name", "New Action"}}));
    EXPECT_EQ(w.table().numberOfRows(), 2);

    // With no rule selected, addAction() has nothing to add to. The saved rule started without
    // actions and must still have none.
    Window none;
    none.controller.rulesTableView()->clearSelection();
    none.table().addAction();
    EXPECT_TRUE(none.stored().isEmpty());
}

TEST(ActionsTable, KeysAddAndRemove) {
    Window w({metadata("a"), metadata("b")});
    w.key(Qt::Key_Delete);  // nothing selected
    EXPECT_EQ(w.stored().size(), 2);
    // Qt has separate codes for Return and the keypad's Enter, so each is pressed once: 2 actions
    // become 3, then 4.
    w.key(Qt::Key_Return);
    EXPECT_EQ(w.stored().size(), 3);
    w.key(Qt::Key_Enter);
    EXPECT_EQ(w.stored().size(), 4);
    w.selectAction(0);
    w.key(Qt::Key_Delete);
    ASSERT_EQ(w.stored().size(), 3);
    // Row 0 was "a". With it gone, "b" moves up, followed by the two new actions.
    EXPECT_EQ(w.stored()[0].parameter("key").toString(), "b");
    // Selected again, so the Backspace check does not depend on what the first removal leaves
    // selected.
    w.selectAction(0);
    w.key(Qt::Key_Backspace);
    EXPECT_EQ(w.stored().size(), 2);
    // Return typed in a row's field is the field's own.
    QLineEdit* field = w.table().cellAt(0)->findChild<QLineEdit*>("key");
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(w.stored().size(), 2);
}

TEST(ActionsTable, EditsInARowAreSavedIntoItsAction) {
    Window w({metadata("a"), metadata("b")});
    QLineEdit* field = w.table().cellAt(1)->findChild<QLineEdit*>("value");
    field->setText("changed");
    // setText() does not emit editingFinished, so the signal is sent by hand to commit the edit.
    Q_EMIT field->editingFinished();
    EXPECT_EQ(w.stored()[1].parameter("value").toString(), "changed");
    EXPECT_EQ(w.stored()[0].parameter("value").toString(), "v");
}

TEST(ActionsTable, DraggingARowMovesItsAction) {
    Window w({metadata("a"), metadata("b"), metadata("c")});
    auto* model = qobject_cast<VTTessaryActionsModel*>(w.table().actionsTableView()->model());
    // The caller owns the mime data, hence the unique_ptr. The data carries the source row and the
    // identity of its table.
    std::unique_ptr<QMimeData> data(VTTessaryReorder::mimeDataForRow(0, VTTessaryActionsModel::tableIdentity()));
    EXPECT_TRUE(model->canDropMimeData(data.get(), Qt::MoveAction, 3, 0, {}));
    // Target row 3 is the gap after the last row, counted before the dragged row is taken out: a b
    // c becomes b c a, and "a" ends at index 2.
    model->dropMimeData(data.get(), Qt::MoveAction, 3, 0, {});
    // Polled, so the move need not be finished when dropMimeData returns. Each try saves and reads
    // the file again.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const QList<VTTessaryAction> actions = w.stored();
            return actions.size() == 3 && actions[2].parameter("key").toString() == "a";
        },
        testsupport::kEndsWithin));
    EXPECT_EQ(w.stored()[0].parameter("key").toString(), "b");
    // The selection follows the moved action. value(0) gives an invalid index with row -1 if
    // nothing is selected, so the check fails without crashing.
    EXPECT_EQ(w.table().actionsTableView()->selectionModel()->selectedRows().value(0).row(), 2);
    // A drop without text, or from another table, is refused.
    QMimeData empty;
    EXPECT_FALSE(model->canDropMimeData(&empty, Qt::MoveAction, 0, 0, {}));
    std::unique_ptr<QMimeData> foreign(VTTessaryReorder::mimeDataForRow(0, "rulesTableView"));
    EXPECT_FALSE(model->canDropMimeData(foreign.get(), Qt::MoveAction, 2, 0, {}));
}

TEST(ActionsTable, RowHeightsAreCachedAndReMeasuredPastAPoint) {
    Window w({metadata("a")});
    VTTessaryActionsTableController& t = w.table();
    VTTessaryActionCellView* cell = t.cellAt(0);
    const double reported = t.heightOfRow(0);
    EXPECT_GT(reported, 24);  // the row has reported its own height
    // Row 7 does not exist and has reported nothing, so it gets the default of 24.
    EXPECT_EQ(t.heightOfRow(7), 24);
    // A change of 0.8 is ignored and one of 1.5 is taken. Both are measured from the cached
    // height: had the first report moved it, the second would be a step of only 0.7.
    t.actionCellViewDidUpdateHeight(cell, reported + 0.8, 0);
    EXPECT_EQ(t.heightOfRow(0), reported);
    t.actionCellViewDidUpdateHeight(cell, reported + 1.5, 0);
    EXPECT_EQ(t.heightOfRow(0), reported + 1.5);
    // The view takes whole pixels, so the height is rounded up: 31.5 would become 32.
    EXPECT_EQ(t.actionsTableView()->rowHeight(0), int(std::ceil(reported + 1.5)));

    QTableView* view = t.actionsTableView();
    const int before = t.heightRequeries();
    view->resize(view->width() + 1, view->height());
    EXPECT_EQ(t.heightRequeries(), before + 1);  // every row (there is one)
    // The cache outlives a reload.
    w.controller.rulesTableView()->clearSelection();
    // No rule is shown and the table has no rows, yet row 0 still answers from the cache and not
    // with 24.
    EXPECT_EQ(t.heightOfRow(0), reported + 1.5);
}

TEST(ActionsTable, TabRunsFromTheConditionThroughEveryRowToTheAddButton) {
    Window w({metadata("a"), VTTessaryAction(VTTessaryActionTypeNormalizeHeaders), metadata("b"),
              VTTessaryAction(VTTessaryActionTypeFindReplace)});
    VTTessaryActionsTableController& t = w.table();
    ASSERT_FALSE(t.needsTabOrderChaining());
    QTest::qWait(50);  // new rows of the condition editor show once the event loop runs
    // From the last stop of the condition editor.
    QWidget* last = nullptr;
    QWidget* editor = w.controller.predicateEditor();
    // The focus chain is a ring, so the walk ends when it is back at the window. It also passes
    // hidden widgets and ones Tab skips, which the conditions leave out.
    for (QWidget* x = w.controller.window()->nextInFocusChain(); x != w.controller.window(); x = x->nextInFocusChain())
        if (editor->isAncestorOf(x) && (x->focusPolicy() & Qt::TabFocus) && x->isVisible()) last = x;
    ASSERT_TRUE(last);
    // Row 1 has no entry: Tab must go from the value field of row 0 straight to the key field of
    // row 2.
    const QList<QWidget*> expected = {
        t.cellAt(0)->findChild<QLineEdit*>("key"),    t.cellAt(0)->findChild<QLineEdit*>("value"),
        t.cellAt(2)->findChild<QLineEdit*>("key"),    t.cellAt(2)->findChild<QLineEdit*>("value"),
        t.cellAt(3)->firstEditableField(),
    };
    last->setFocus();
    for (QWidget* next : expected) {
        // Sent to whatever has the focus now, so each step starts where the last one landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    // From the last field of the last row to the add button.
    t.cellAt(3)->lastEditableField()->setFocus();
    // The loop stopped at the first field of row 3, so the focus was moved to the row's last field
    // before this Tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), t.addActionButton());
}

TEST(ActionsTable, InsertTextPopoverStoresItsTextInTheActionItWasOpenedFor) {
    Window w({metadata("a"), VTTessaryAction(VTTessaryActionTypeInsertText, QVariantMap{{"insertText", "old"}})});
    VTTessaryActionsTableController& t = w.table();
    auto* edit = t.cellAt(1)->findChild<QPushButton*>("popupEditor");
    ASSERT_TRUE(edit);
    edit->click();
    ASSERT_TRUE(t.currentPopover());
    EXPECT_EQ(t.currentPopover()->size(), QSize(300, 200));
    // A margin of 10 on each side: 300 - 20 = 280 wide and 200 - 20 = 180 high.
    EXPECT_EQ(t.currentPopoverTextView()->geometry(), QRect(10, 10, 280, 180));
    EXPECT_EQ(t.currentPopoverTextView()->toPlainText(), "old");
    EXPECT_EQ(t.currentPopoverRow(), 1);
    t.currentPopoverTextView()->setPlainText("typed");
    // Closing the popover is what stores the text; no other step commits it.
    t.currentPopover()->close();
    EXPECT_EQ(w.stored()[1].parameter("insertText").toString(), "typed");
    EXPECT_EQ(t.currentPopover(), nullptr);
    EXPECT_EQ(t.currentPopoverRow(), -1);

    // Emptied text stores the empty string.
    t.cellAt(1)->findChild<QPushButton*>("popupEditor")->click();
    t.currentPopoverTextView()->clear();
    t.currentPopover()->close();
    // Compared as a QVariant because toString() would give an empty string for a missing parameter
    // too.
    EXPECT_EQ(w.stored()[1].parameter("insertText"), QVariant(QString("")));

    // The action moves while the popover is open: the text follows it.
    t.cellAt(1)->findChild<QPushButton*>("popupEditor")->click();
    t.currentPopoverTextView()->setPlainText("moved");
    // Turns [metadata, insert text] into [insert text, metadata], so the row the popover was
    // opened for now holds the other action.
    w.set.updateRules([](QList<VTTessaryRule>& rules) { rules[0].actions.prepend(rules[0].actions.takeAt(1)); });
    t.currentPopover()->close();
    EXPECT_EQ(w.stored()[0].parameter("insertText").toString(), "moved");
    // The metadata action now sits in row 1, and must not have picked up the text.
    EXPECT_FALSE(w.stored()[1].parameter("insertText").isValid());

    // The action is gone: nothing is written anywhere.
    t.reloadForRule(w.rule.ruleID, -1);
    t.cellAt(0)->findChild<QPushButton*>("popupEditor")->click();
    t.currentPopoverTextView()->setPlainText("lost");
    // Removes the action the popover belongs to, which leaves the metadata action in row 0.
    w.set.updateRules([](QList<VTTessaryRule>& rules) { rules[0].actions.removeAt(0); });
    t.currentPopover()->close();
    // Read from memory this time. The one action left is the metadata action, and it must not have
    // received "lost".
    ASSERT_EQ(w.live().size(), 1);
    EXPECT_FALSE(w.live()[0].parameter("insertText").isValid());
}
