// The rules window, headless: the rule list and its lights, selection and the detail controls,
// renaming, reordering through the model's drop entry, the condition editor and the
// "Add Manually Enabled" button, the trigger-shortcut recorder, the file test and dropped files.
#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <future>
#include <mutex>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/TessaryDragOverlayView.h"
#include "app/Tessary/VTTessaryPredicateEditing.h"
#include "app/Tessary/VTTessaryPredicateEditor.h"
#include "app/Tessary/VTTessaryRuleListModel.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/Tessary/VTTessaryShortcutController.h"
#include "app/Tessary/VTTessaryShortcutKeys.h"
#include "app/Tessary/VTTessaryShortcutRecorder.h"
#include "app/Tessary/VTTessaryTestResultView.h"
#include "app/Tessary/VTTessaryWindowController.h"
#include "app/Tessary/tests/TessaryTestSupport.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTSharedViews.h"
#include "app/pipeline/DocumentImporters.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace ed = VTTessaryPredicateEditing;
namespace me = ManuallyEnabledRowTemplate;

namespace {

// The operator is a plain int so that the tests can pass the numbers as they are stored.
VTPredicateRef cmp(const char* key, int op, const QVariant& value) {
    return VTPredicate::comparison(QString::fromLatin1(key), op, value);
}

// Without further arguments this gives a rule with no condition and no actions in the Preprocess
// phase. Passing QString() as the phase gives a rule with no phase, which one test needs.
VTTessaryRule rule(const QString& name, const VTPredicateRef& predicate = nullptr,
                   const QString& phase = QStringLiteral("Preprocess"), QList<VTTessaryAction> actions = {}) {
    VTTessaryRule r;
    r.name = name;
    r.phase = phase;
    r.userPredicate = predicate;
    r.actions = std::move(actions);
    return r;
}

// Gives a rule something to do. The file test counts only matching rules that have actions, so the
// rules meant to match carry this one.
VTTessaryAction insertText() {
    return VTTessaryAction(VTTessaryActionTypeInsertText, QVariantMap{{"text", "x"}});
}

// The order of the members matters. Each is built from those above it, and they are destroyed in
// reverse, so the controller goes while the rule set and the shortcut controller it points to
// still exist.
struct Window {
    QString dir = testsupport::scratchDir("rules");
    QString path = dir + "/VTTessaryRules.dat";
    platform::UserDefaults defaults{dir + "/defaults.plist"};
    VTTessaryRuleSet set{path, defaults};
    VTTessaryShortcutController shortcuts{&set};
    VTTessaryWindowController controller{&set, &shortcuts};
    int refreshes = 0;

    // An empty list is set but not saved, so no rules file exists then. The test of the empty set
    // relies on that to see that removing nothing writes nothing.
    explicit Window(const QList<VTTessaryRule>& rules = {}) {
        set.setRules(rules);
        if (!rules.isEmpty()) {
            EXPECT_TRUE(set.save());
        }
        // Counts how often the controller asks for the open documents to be rendered again. The
        // closure holds this, so a Window must stay where it was built.
        controller.refreshOpenDocuments = [this] { ++refreshes; };
        controller.window()->resize(900, 600);
        controller.window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    }
    // The saves asked for are written and their notices delivered.
    void settle() {
        // Finishing the save comes first, since only then are its notices queued; processing the
        // events afterwards delivers them. In the other order a test could count too few.
        controller.finishPendingSave();
        QCoreApplication::processEvents();
    }
    // The rules as the file holds them.
    QList<VTTessaryRule> stored() {
        // Reads through a second rule set with its own defaults object, so the result comes from
        // disk and not from the window's memory. Pending saves are finished first, otherwise the
        // file could still be behind the edits.
        settle();
        platform::UserDefaults d{dir + "/defaults.plist"};
        VTTessaryRuleSet fromFile(path, d);
        return fromFile.rules();
    }
    QStringList storedNames() {
        QStringList names;
        for (const auto& r : stored()) names << r.name;
        return names;
    }
    // Processing the events lets work queued by the change of selection run before the test looks
    // at the detail controls.
    void select(int row) {
        controller.rulesTableView()->selectRow(row);
        QCoreApplication::processEvents();
    }
    VTTessaryPredicateEditor* editor() const { return controller.predicateEditor(); }
};

// The caller owns the returned data and has to keep it for as long as the drag under test uses it.
std::unique_ptr<QMimeData> filesMime(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

// The second half requires both to be null or neither. "No condition" thus does not pass for some
// condition, whatever the comparison function makes of a null.
bool same(const VTPredicateRef& got, const VTPredicateRef& want) {
    return VTPredicatesEqual(got, want) && (got == nullptr) == (want == nullptr);
}
// A macro, so that a failure reports the line of the test and the text of the expression instead
// of a place inside a helper.
#define expectSame(got, want) EXPECT_TRUE(same(got, want)) << #got

}  // namespace

TEST(TessaryRulesWindow, EmptySetThenAddAppendsANewRuleAndStoresItAtOnce) {
    Window w;
    auto& c = w.controller;
    EXPECT_TRUE(c.nameField()->isHidden());
    EXPECT_TRUE(c.enabledCheckbox()->isHidden());
    EXPECT_FALSE(c.enabledCheckbox()->isEnabled());
    EXPECT_TRUE(c.phaseSegmentedControl()->isHidden());
    EXPECT_TRUE(c.permissionsButton()->isHidden());
    EXPECT_FALSE(c.needPermissions());
    // Until a rule is selected the editor shows Filename equal to "*".
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.editor()->objectValue() != nullptr; }));
    expectSame(w.editor()->objectValue(), ed::defaultEditorPredicate());
    EXPECT_EQ(w.editor()->numberOfRows(), 1);

    c.removeRule();  // nothing selected: nothing happens
    EXPECT_FALSE(QFile::exists(w.path));

    QTest::mouseClick(c.window()->findChild<QPushButton*>("addRuleButton"), Qt::LeftButton);
    // Nothing here calls save(): stored() only finishes what was already asked for, so a rule
    // found in the file shows that the button itself requested the save.
    const QList<VTTessaryRule> stored = w.stored();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].name, "New Rule");
    EXPECT_TRUE(stored[0].enabled);
    EXPECT_EQ(stored[0].phase, "Preprocess");
    EXPECT_TRUE(stored[0].actions.isEmpty());
    expectSame(stored[0].userPredicate, ed::defaultEditorPredicate());
    EXPECT_EQ(c.selectedRuleID(), stored[0].ruleID);
    EXPECT_FALSE(c.nameField()->isHidden());
    EXPECT_EQ(c.nameField()->text(), "New Rule");
    EXPECT_TRUE(c.enabledCheckbox()->isChecked());
    EXPECT_EQ(c.phaseSelectedSegment(), 0);
    EXPECT_TRUE(c.addManuallyEnabledButton()->isEnabled());
    EXPECT_TRUE(c.manuallyEnabledShortcutRecorder()->isHidden());

    // Removing it leaves the detail area empty again.
    c.removeRule();
    EXPECT_TRUE(w.stored().isEmpty());
    EXPECT_TRUE(c.selectedRuleID().isEmpty());
    // After a removal the editor is empty, unlike at the start, where it showed the default
    // criterion.
    EXPECT_EQ(w.editor()->objectValue(), nullptr);
}

TEST(TessaryRulesWindow, ReorderingThroughTheModelsDropEntry) {
    Window w({rule("A"), rule("B"), rule("C")});
    auto* model = w.controller.rulesModel();
    const QString table = model->tableIdentity();
    // The row is a gap between rows, counted before the dragged rule is taken out. From A, B, C,
    // drop(2, 1) puts C before B; drop(0, 3) then moves A behind the last row and gives C, B, A.
    auto drop = [&](qint64 source, int row) {
        std::unique_ptr<QMimeData> data(VTTessaryReorder::mimeDataForRow(int(source), table));
        return model->dropMimeData(data.get(), Qt::MoveAction, row, 0, QModelIndex());
    };
    ASSERT_TRUE(drop(2, 1));
    EXPECT_EQ(w.storedNames(), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(w.controller.selectedRule()->name, "C");
    // Gaps 0 and 1 both touch row 0, so dropping it there would move nothing and is refused. Row 7
    // does not exist.
    EXPECT_FALSE(drop(0, 0));
    EXPECT_FALSE(drop(0, 1));
    EXPECT_FALSE(drop(7, 1));
    ASSERT_TRUE(drop(0, 3));
    EXPECT_EQ(w.storedNames(), (QStringList{"C", "B", "A"}));

    // Onto a row, from another table, or a bare string: refused.
    std::unique_ptr<QMimeData> ours(VTTessaryReorder::mimeDataForRow(0, table));
    // Qt passes row and column -1 with a valid parent when something is dropped onto an item
    // instead of between two.
    EXPECT_FALSE(model->dropMimeData(ours.get(), Qt::MoveAction, -1, -1, model->index(1, 0)));
    std::unique_ptr<QMimeData> other(VTTessaryReorder::mimeDataForRow(0, "another-table"));
    EXPECT_FALSE(model->dropMimeData(other.get(), Qt::MoveAction, 2, 0, QModelIndex()));
    QMimeData bare;
    bare.setText("0");
    EXPECT_FALSE(model->dropMimeData(&bare, Qt::MoveAction, 2, 0, QModelIndex()));
    // The data was made for row 0 and its text then changed to "2". The two no longer agree, and
    // the drop is refused instead of one of them being believed.
    std::unique_ptr<QMimeData> forged(VTTessaryReorder::mimeDataForRow(0, table));
    forged->setText("2");
    EXPECT_FALSE(model->dropMimeData(forged.get(), Qt::MoveAction, 3, 0, QModelIndex()));
    EXPECT_EQ(w.storedNames(), (QStringList{"C", "B", "A"}));
}

TEST(TessaryRulesWindow, LightsChangePhaseAndSwitchAndFollowTheirRow) {
    Window w({rule("A"), rule("B")});
    auto& c = w.controller;
    w.select(0);
    ASSERT_EQ(c.phaseSelectedSegment(), 0);
    // lightAt() takes a row and the number of a light. In this test 2001 is the Preprocess light,
    // 2002 the Process light and 1002 the switch.
    auto* processorOfB = qobject_cast<PhaseLightView*>(c.lightAt(1, 2002));
    ASSERT_NE(processorOfB, nullptr);
    EXPECT_EQ(processorOfB->size(), QSize(18, 18));
    EXPECT_EQ(processorOfB->toolTip(), "Processor");
    EXPECT_FALSE(processorOfB->selected());

    // Created after the window's initial save, so the count covers only what the clicks below
    // cause.
    tessarytest::NotificationCounter saves(kVTTessaryRulesChangedNotification);
    // The point (9, 9) is the middle of the 18 by 18 light. Row 1 is not the selected row, so the
    // click has to act on the light's own rule and leave the selection alone.
    QTest::mouseClick(processorOfB, Qt::LeftButton, {}, QPoint(9, 9));
    EXPECT_EQ(w.stored()[1].phase, "Process");
    w.settle();
    EXPECT_EQ(saves.count(), 1);
    // The light must survive the update, because this test goes on using the pointer and a user
    // may click the same light again.
    EXPECT_EQ(c.lightAt(1, 2002), processorOfB);  // the cell kept its light
    EXPECT_TRUE(processorOfB->selected());
    EXPECT_FALSE(qobject_cast<PhaseLightView*>(c.lightAt(1, 2001))->selected());
    EXPECT_EQ(c.phaseSelectedSegment(), 0);  // the selected rule's phase
    EXPECT_EQ(w.refreshes, 0);               // a phase change renders nothing again
    QTest::mouseClick(processorOfB, Qt::LeftButton, {}, QPoint(9, 9));
    w.settle();
    EXPECT_EQ(saves.count(), 1);  // already that phase: nothing saved

    auto* enableOfA = qobject_cast<TrafficLightView*>(c.lightAt(0, 1002));
    ASSERT_NE(enableOfA, nullptr);
    EXPECT_TRUE(enableOfA->enabled());
    QTest::mouseClick(enableOfA, Qt::LeftButton, {}, QPoint(9, 9));
    EXPECT_FALSE(w.stored()[0].enabled);
    EXPECT_FALSE(enableOfA->enabled());
    EXPECT_FALSE(c.enabledCheckbox()->isChecked());
    // Switching a rule on or off can change what the documents show, so here a refresh is asked
    // for, unlike for the phase.
    EXPECT_EQ(w.refreshes, 1);

    // The checkbox and the segments of the selected rule.
    QTest::mouseClick(c.enabledCheckbox(), Qt::LeftButton);
    EXPECT_TRUE(w.stored()[0].enabled);
    EXPECT_EQ(w.refreshes, 2);
    QTest::mouseClick(c.window()->findChild<QAbstractButton*>("phaseSegment1"), Qt::LeftButton);
    EXPECT_EQ(w.stored()[0].phase, "Process");
    EXPECT_TRUE(qobject_cast<PhaseLightView*>(c.lightAt(0, 2002))->selected());

    // A handler follows the rule of its row after a reorder.
    w.controller.moveRule(1, 0);
    // B is now in row 0 and has the phase Process. Had the handler kept its old rule, the click
    // would change A and leave B as it was.
    QTest::mouseClick(c.lightAt(0, 2001), Qt::LeftButton, {}, QPoint(9, 9));
    EXPECT_EQ(w.stored()[0].name, "B");
    EXPECT_EQ(w.stored()[0].phase, "Preprocess");
}

TEST(TessaryRulesWindow, SelectionFixesAMissingPhaseAndShowsMissingFiles) {
    // One path is absolute and one begins with a tilde. The tool tip is expected to list both as
    // written in the action, without expanding the tilde.
    const QString missing1 = "/nonexistent/a.css", missing2 = "~/nonexistent-b.md";
    Window w({rule("NoPhase", nullptr, QString()),
              rule("Files", nullptr, "Process",
                   {VTTessaryAction(13, QVariantMap{{"path", missing1}}),
                    VTTessaryAction(11, QVariantMap{{"path", missing2}})})});
    auto* model = w.controller.rulesModel();
    // A rule with no missing files has no tool tip at all, not an empty one.
    EXPECT_EQ(model->data(model->index(0, 0), Qt::ToolTipRole), QVariant());
    EXPECT_EQ(model->data(model->index(1, 0), Qt::ToolTipRole).toString(),
              "File not found: " + missing1 + "\n" + missing2);
    EXPECT_EQ(model->data(model->index(1, 0), Qt::ForegroundRole).value<QColor>(), QColor(255, 149, 0));

    w.select(0);
    // Selecting is enough to give a rule without a phase the phase Preprocess and to store it.
    // Rules that already have a phase are not written by a selection.
    EXPECT_EQ(w.stored()[0].phase, "Preprocess");
    // No condition: the editor shows the default criterion and nothing is stored.
    expectSame(w.editor()->objectValue(), ed::defaultEditorPredicate());
    EXPECT_EQ(w.stored()[0].userPredicate, nullptr);
    w.select(1);
    EXPECT_EQ(w.controller.phaseSelectedSegment(), 1);

    // Closing and showing again keeps the selection.
    w.controller.window()->close();
    // Closing only hides the window; the controller lives on, so the rule selected before must
    // still be selected.
    w.controller.showWindow();
    EXPECT_EQ(w.controller.selectedRule()->name, "Files");
}

// Going through the list writes nothing; edits made in a row, while the file is being
// written, all reach it, also when the window goes at once after the last one.
TEST(TessaryRulesWindow, SavesOnlyForChangesAndEveryChangeReachesTheFile) {
    QList<VTTessaryRule> rules;
    for (int i = 0; i < 300; ++i)
        rules << rule(QStringLiteral("Rule %1").arg(i),
                      VTPredicate::andPredicate({cmp("filename", 4, "a*"),
                                                 VTPredicate::orPredicate({cmp("extension", 4, "md"), cmp("extension", 4, "txt")})}));
    // Held by pointer so that the test can destroy the window in the middle and then look at what
    // reached the file.
    auto w = std::make_unique<Window>(rules);
    const QByteArray before = testsupport::readFile(w->path);
    ASSERT_FALSE(before.isEmpty());
    {
        // The inner block ends the counter before the edits begin. Both the notices and the bytes
        // of the file are checked, since either alone could miss a needless save.
        tessarytest::NotificationCounter saves(kVTTessaryRulesChangedNotification);
        for (int row : {0, 5, 299, 1}) w->select(row);
        w->settle();
        EXPECT_EQ(saves.count(), 0);
        EXPECT_EQ(testsupport::readFile(w->path), before);
    }
    auto* model = w->controller.rulesModel();
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(model->setData(model->index(k, 0), QStringLiteral("Renamed %1").arg(k), Qt::EditRole));
    // Copied because the window that owns these strings is destroyed on the next line.
    const QString path = w->path, dir = w->dir;
    // No settle() comes before this: destroying the window has to bring the remaining renames to
    // the file by itself.
    w.reset();
    platform::UserDefaults d{dir + "/defaults.plist"};
    const QList<VTTessaryRule> stored = VTTessaryRuleSet(path, d).rules();
    ASSERT_EQ(stored.size(), 300);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(stored[k].name, QStringLiteral("Renamed %1").arg(k));
    // Row 5 lies just past the renamed rows and shows that its neighbours' edits left it alone.
    EXPECT_EQ(stored[5].name, "Rule 5");
}

namespace {

// A save held between making the file's bytes and writing them, until the test lets it go or
// the bound runs out.
struct HeldWrite {
    // Two promises make the handshake. The save fulfils "entered" when it reaches the hook, and
    // the test fulfils "letGo" when the save may go on.
    std::promise<void> entered;
    std::future<void> enteredFuture = entered.get_future();
    std::promise<void> letGo;
    std::shared_future<void> letGoFuture = letGo.get_future().share();
    // A promise can be fulfilled only once; a second set_value() throws. The test and its scope
    // guard both call release(), so the flag lets just the first call through.
    std::once_flag letGoOnce;
    // Atomic, as the hook may run on another thread than the one in which the test reads these
    // values.
    std::atomic<int> writes{0};
    std::atomic<bool> ranOut{false};

    void atWrite() {
        // The increment returns the old count: the first call sees 0 and goes on to wait, later
        // ones see 1 or more and return. It also keeps "entered" from being fulfilled twice.
        if (writes++ != 0) return;  // only the first save is held
        entered.set_value();
        // The wait is bounded so that a window that does block ends in a failed check instead of a
        // hung test.
        if (letGoFuture.wait_for(testsupport::kEndsWithin) != std::future_status::ready) ranOut = true;
    }
    void release() {
        std::call_once(letGoOnce, [this] { letGo.set_value(); });
    }
};

}  // namespace

// While a save is writing the file, the window selects and reads rules and takes more edits
// without waiting for it; once it is done, the file holds every change.
TEST(TessaryRulesWindow, TheWindowDoesNotWaitForTheFileBeingWritten) {
    auto hold = std::make_shared<HeldWrite>();
    Window w({rule("A"), rule("B"), rule("C")});
    // Set only after the Window has been built, because its constructor saves too and would
    // otherwise be the save that is held. The closure shares ownership of the hold, which
    // therefore lives as long as the hook.
    w.set.setBeforeWriteHook([hold] { hold->atWrite(); });
    // Declared after the window, so it runs before the window is destroyed. If an assertion leaves
    // the test early, the held save is let go first and closing the window need not wait for the
    // bound.
    const auto letGo = qScopeGuard([&] { hold->release(); });
    auto& c = w.controller;
    auto* model = c.rulesModel();
    w.select(2);
    ASSERT_TRUE(model->setData(model->index(0, 0), "First", Qt::EditRole));
    // The test continues only once the save stands in the hook; otherwise the steps below might
    // run before the save had begun and prove nothing.
    ASSERT_EQ(hold->enteredFuture.wait_for(testsupport::kEndsWithin), std::future_status::ready);

    w.select(1);
    ASSERT_TRUE(c.selectedRule());
    EXPECT_EQ(c.selectedRule()->name, "B");
    w.select(0);
    EXPECT_EQ(c.selectedRule()->name, "First");
    EXPECT_EQ(c.nameField()->text(), "First");
    c.nameField()->setText("Renamed");
    // QLineEdit does not emit editingFinished for a programmatic setText(), so the signal is sent
    // by hand as if the user had pressed Return.
    Q_EMIT c.nameField()->editingFinished();
    ASSERT_TRUE(model->setData(model->index(2, 0), "Third", Qt::EditRole));
    EXPECT_EQ(c.ruleSet().rules().value(2).name, "Third");
    EXPECT_EQ(hold->writes, 1);  // the first save is still held
    hold->release();

    // The held save was begun when only "First" had been entered. The later names can only come
    // from a further save, which storedNames() waits for.
    EXPECT_EQ(w.storedNames(), (QStringList{"Renamed", "B", "Third"}));
    EXPECT_FALSE(hold->ranOut) << "the window waited for the file";
    // At least two and not an exact number, since edits made during a save may be written together
    // or one by one.
    EXPECT_GE(hold->writes, 2);
    w.set.setBeforeWriteHook(nullptr);
}

namespace {

// Records the alerts the window shows and answers with the first button.
struct AlertRecorder : VTAccessPrompter {
    QStringList titles;
    QStringList texts;
    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest&) override { return {}; }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        titles << request.messageText;
        texts << request.informativeText;
        // Answers at once, so no dialog waits for a user in a headless run.
        return kAlertFirstButtonReturn;
    }
};

}  // namespace

// An edit made while the rules folder's disk is full: the file keeps the rules it had, and the
// user is told once, not at every edit; once there is room the next edit writes them all.
TEST(TessaryRulesWindow, OnAFullDiskTheFileKeepsItsRulesAndTheUserIsToldOnce) {
    auto alerts = std::make_shared<AlertRecorder>();
    const std::shared_ptr<VTAccessPrompter> before = VTSharedAccessPrompter();
    VTSetSharedAccessPrompter(alerts);
    // The prompter is shared by the whole process and has to be put back for other tests. As the
    // guard is declared before the window, it runs after the window is gone, so alerts shown
    // during closing still reach the recorder.
    const auto restore = qScopeGuard([&] { VTSetSharedAccessPrompter(before); });
    Window w({rule("A"), rule("B")});
    testsupport::SmallDisk disk(w.dir, 128 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    // Saved once more now that the small disk is set up, so that the file to be preserved was
    // written under its limits while there was still room.
    ASSERT_TRUE(w.set.save());
    const QByteArray old = testsupport::readFile(w.path);
    ASSERT_FALSE(old.isEmpty());
    ASSERT_TRUE(disk.fill(0));

    auto* model = w.controller.rulesModel();
    // The long name makes the new file far larger than the old one, so that it cannot fit on the
    // full disk.
    ASSERT_TRUE(model->setData(model->index(0, 0), QString(20000, 'x'), Qt::EditRole));
    w.settle();
    EXPECT_EQ(alerts->titles, QStringList({"Your rules could not be saved."}));
    EXPECT_TRUE(alerts->texts.value(0).contains(w.path));
    // The failed save must leave the old file byte for byte, so it may not be emptied or
    // overwritten before the new content is complete.
    EXPECT_EQ(testsupport::readFile(w.path), old);

    ASSERT_TRUE(model->setData(model->index(1, 0), "Second", Qt::EditRole));
    w.settle();
    // This save fails as well, but the count stays at one: the user already knows.
    EXPECT_EQ(alerts->titles.size(), 1);
    EXPECT_EQ(testsupport::readFile(w.path), old);

    // Room again: the next edit writes every change.
    ASSERT_TRUE(QFile::remove(w.dir + "/.filler"));
    ASSERT_TRUE(model->setData(model->index(1, 0), "Third", Qt::EditRole));
    // The long name comes from the first edit, whose save failed. It was kept in memory, and the
    // next save that succeeds writes it along with "Third".
    EXPECT_EQ(w.storedNames(), (QStringList{QString(20000, 'x'), "Third"}));
    EXPECT_EQ(alerts->titles.size(), 1);
}

TEST(TessaryRulesWindow, RenamingInTheListAndInTheNameField) {
    Window w({rule("A"), rule("B")});
    auto& c = w.controller;
    auto* model = c.rulesModel();
    ASSERT_TRUE(model->setData(model->index(1, 0), "Second", Qt::EditRole));
    EXPECT_EQ(w.storedNames(), (QStringList{"A", "Second"}));

    w.select(0);
    c.nameField()->setText("First");
    Q_EMIT c.nameField()->editingFinished();
    EXPECT_EQ(w.storedNames(), (QStringList{"First", "Second"}));
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole), "First");

    // A name half typed in the list is committed by "Reload All Documents".
    c.rulesTableView()->edit(model->index(1, 0));
    // While a cell is being edited, the table holds a line edit as its child; that is the field
    // the user types in.
    auto* field = c.rulesTableView()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // The text is not committed here. Reloading has to take it over first, or the documents would
    // be rendered with the old rule.
    field->setText("Typed");
    c.reloadAllDocuments();
    EXPECT_EQ(w.storedNames(), (QStringList{"First", "Typed"}));
    // The renames above asked for no refresh, so the single one counted comes from the reload.
    EXPECT_EQ(w.refreshes, 1);
}

TEST(TessaryRulesWindow, EditorRowsAndTheGuardAgainstAHandPickedManualRow) {
    const VTPredicateRef a = cmp("filename", 99, QStringLiteral("a"));
    const VTPredicateRef b = cmp("extension", 4, QStringLiteral("md"));
    Window w({rule("R", VTPredicate::andPredicate({a, b})), rule("Other", a)});
    auto* editor = w.editor();
    w.select(0);
    ASSERT_EQ(editor->numberOfRows(), 3);  // the "All" row and its two rows
    EXPECT_EQ(editor->operatorItems(1).at(1), "does not contain");

    // Typing a value stores it without rebuilding the row.
    QWidget* rowBefore = editor->rowWidget(2);
    auto* value = rowBefore->findChild<QLineEdit*>("valueField");
    ASSERT_NE(value, nullptr);
    // Key clicks go to the value field with the cursor behind "md", so typing "x" gives "mdx".
    value->setFocus();
    QTest::keyClicks(value, "x");
    expectSame(w.stored()[0].userPredicate, VTPredicate::andPredicate({a, cmp("extension", 4, "mdx")}));
    // Being the same widget means the field keeps its focus and cursor; a rebuilt row would
    // interrupt the user after each key.
    EXPECT_EQ(editor->rowWidget(2), rowBefore);

    // Switching a row to "Manually enabled" by hand stores filename contains "" instead.
    ASSERT_TRUE(editor->selectLeftItem(1, "Manually enabled"));
    expectSame(w.stored()[0].userPredicate,
               VTPredicate::andPredicate({ed::plainFilenameCriterion(), cmp("extension", 4, "mdx")}));
    // The editor has to show the replacement too, otherwise the display and the stored condition
    // would differ.
    expectSame(editor->objectValue(), w.stored()[0].userPredicate);

    // The fixed values of Kind and a switch to the date row.
    ASSERT_TRUE(editor->selectLeftItem(2, "Kind"));
    expectSame(w.stored()[0].userPredicate,
               VTPredicate::andPredicate({ed::plainFilenameCriterion(), cmp("kind", 4, "Plain Text File")}));
    ASSERT_TRUE(editor->setRowValue(2, "Folder"));
    // Kind offers a fixed list. A value outside it is refused, and the "Folder" set before stays,
    // as the next check shows.
    EXPECT_FALSE(editor->setRowValue(2, "Spreadsheet"));
    ASSERT_TRUE(editor->selectOperator(2, 5));
    expectSame(w.stored()[0].userPredicate,
               VTPredicate::andPredicate({ed::plainFilenameCriterion(), cmp("kind", 5, "Folder")}));

    // "Any File" alone is stored as none and shown again as Filename "*".
    w.select(1);
    ASSERT_EQ(editor->numberOfRows(), 1);
    ASSERT_TRUE(editor->selectLeftItem(0, "Any File"));
    EXPECT_EQ(w.stored()[1].userPredicate, nullptr);
    EXPECT_EQ(editor->objectValue(), nullptr);
    w.select(0);
    tessarytest::NotificationCounter saves(kVTTessaryRulesChangedNotification);
    w.select(1);
    expectSame(editor->objectValue(), ed::defaultEditorPredicate());
    EXPECT_EQ(w.stored()[1].userPredicate, nullptr);
    w.settle();
    EXPECT_EQ(saves.count(), 0);  // a selection is no change: nothing saved

    // Rows added and removed.
    ASSERT_TRUE(editor->addRowAfter(0));
    // A single criterion has no "All" row. Adding a second one creates it, which takes the count
    // from 1 to 3.
    EXPECT_EQ(editor->numberOfRows(), 3);
    // With true a nested group is added: its own row and one criterion inside, so 3 becomes 5. In
    // the stored condition it is one further member, the third, of type Or.
    ASSERT_TRUE(editor->addRowAfter(2, true));
    EXPECT_EQ(editor->numberOfRows(), 5);
    const VTPredicateRef stored = w.stored()[1].userPredicate;
    ASSERT_TRUE(stored && stored->isCompound());
    EXPECT_EQ(stored->subpredicates().size(), 3);
    EXPECT_EQ(stored->subpredicates()[2]->compoundType(), VTCompoundPredicateOr);
    // Row 0 is the outer "All" row. Removing it takes everything below along, and the rule is left
    // without a condition.
    ASSERT_TRUE(editor->removeRow(0));
    EXPECT_EQ(w.stored()[1].userPredicate, nullptr);
    EXPECT_EQ(editor->numberOfRows(), 0);
}

TEST(TessaryRulesWindow, AddManuallyEnabledAndTheTriggerShortcut) {
    const VTPredicateRef a = cmp("filename", 99, QStringLiteral("a"));
    const VTPredicateRef b = cmp("extension", 4, QStringLiteral("md"));
    VTTessaryRule r = rule("R", VTPredicate::andPredicate({a, b}));
    // The rule starts with a shortcut although it has no manual criterion, so that the test can
    // see the button clear it.
    r.triggerShortcutKeyCode = 0x23;
    r.triggerShortcutModifierFlags = VTTessaryShortcutKeys::kCommandFlag;
    VTTessaryRule unknown = rule("Unknown", me::manuallyEnabledPredicate());
    unknown.triggerShortcutKeyCode = 0x3F;  // no such key here
    unknown.triggerShortcutModifierFlags = VTTessaryShortcutKeys::kCommandFlag;
    Window w({r, unknown});
    auto& c = w.controller;
    w.select(0);
    EXPECT_TRUE(c.manuallyEnabledShortcutRecorder()->isHidden());

    QTest::mouseClick(c.addManuallyEnabledButton(), Qt::LeftButton);
    VTTessaryRule stored = w.stored()[0];
    // The old condition becomes one branch of an Or and the manual criterion the other. The rule
    // still applies to the files it did before and can now be enabled by hand as well.
    expectSame(stored.userPredicate,
               VTPredicate::orPredicate({VTPredicate::andPredicate({a, b}), me::manuallyEnabledPredicate()}));
    EXPECT_EQ(stored.triggerShortcutKeyCode, 0);
    EXPECT_EQ(stored.triggerShortcutModifierFlags, 0u);
    // The condition now contains the manual criterion, so the button is off and cannot add a
    // second one.
    EXPECT_FALSE(c.addManuallyEnabledButton()->isEnabled());
    EXPECT_FALSE(c.manuallyEnabledShortcutLabel()->isHidden());
    EXPECT_FALSE(c.manuallyEnabledShortcutRecorder()->isHidden());
    EXPECT_EQ(c.manuallyEnabledShortcutRecorder()->size(), QSize(168, 25));
    expectSame(w.editor()->objectValue(), stored.userPredicate);

    // Recording Ctrl+Shift+T stores key code 0x11 with Command and Shift once recording ends.
    QKeySequenceEdit* edit = c.manuallyEnabledShortcutRecorder()->editor();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(c.manuallyEnabledShortcutRecorder()->isRecording());
    EXPECT_EQ(w.stored()[0].triggerShortcutKeyCode, 0);  // not while recording
    // The recorder ends by itself some time after the last key, so the test polls. Each round
    // finishes pending saves and reads the file again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.stored()[0].triggerShortcutKeyCode == 0x11; }));
    EXPECT_EQ(w.stored()[0].triggerShortcutModifierFlags,
              VTTessaryShortcutKeys::kCommandFlag | VTTessaryShortcutKeys::kShiftFlag);

    // A stored key code the table lacks is shown empty and survives a change of selection.
    w.select(1);
    EXPECT_TRUE(edit->keySequence().isEmpty());
    w.select(0);
    // Showing an empty recorder for this rule must not be taken for an edit that clears its
    // shortcut.
    EXPECT_EQ(w.stored()[1].triggerShortcutKeyCode, 0x3F);
    EXPECT_EQ(edit->keySequence(), QKeySequence("Ctrl+Shift+T"));
}

TEST(TessaryRulesWindow, FileTestCountsAndHighlightsMatchingRules) {
    const QString dir = testsupport::scratchDir("files");
    const QString md = testsupport::writeFile(dir + "/notes.md", "# Notes\n");
    QList<VTTessaryRule> rules;
    // The last of the five has "Processor" as its phase instead of "Process" and must still count
    // as a match.
    for (int i = 0; i < 5; ++i)
        rules << rule(QStringLiteral("M%1").arg(i), cmp("extension", 4, "md"), i == 4 ? "Processor" : "Preprocess",
                      {insertText()});
    // This rule and the two after it must stay out of the result: one has no actions, one is only
    // enabled by hand, and one asks for another extension.
    rules << rule("NoActions", cmp("extension", 4, "md"));
    rules << rule("Manual", me::manuallyEnabledPredicate(), "Preprocess", {insertText()});
    rules << rule("Other", cmp("extension", 4, "txt"), "Preprocess", {insertText()});
    Window w(rules);
    auto& c = w.controller;
    c.testFileWithPath(md);
    EXPECT_EQ(c.matchingRuleIndexes(), (QSet<int>{0, 1, 2, 3, 4}));
    VTTessaryTestResultView* result = c.testResultView();
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->isHidden());
    EXPECT_FALSE(c.closeTestingButton()->isHidden());
    EXPECT_EQ(result->badgeView()->text(), "5 rules matched");
    EXPECT_EQ(result->badgeView()->dotColor(), QColor(52, 199, 89));
    EXPECT_EQ(result->nameLabel()->toolTip(), md);
    // A name that fits is shown whole, and its label is wide enough to paint it.
    EXPECT_EQ(result->nameLabel()->text(), "notes.md");
    EXPECT_GE(result->nameLabel()->width(),
              QFontMetricsF(result->nameLabel()->font()).horizontalAdvance("notes.md"));
    auto* model = c.rulesModel();
    // The highlight is read through the model index, so this checks that the result reaches the
    // list: row 4 matched, row 5 is the rule without actions.
    EXPECT_TRUE(RuleHighlightRowView::shouldHighlight(model->index(4, 0)));
    EXPECT_FALSE(RuleHighlightRowView::shouldHighlight(model->index(5, 0)));

    // The file does not exist, and the test still has to end with an ordinary result of no
    // matches. The same result view is updated, as the pointer from before shows.
    c.testFileWithPath(dir + "/missing.rtf");
    EXPECT_EQ(result->badgeView()->text(), "No rules matched");
    EXPECT_EQ(result->badgeView()->dotColor(), QColor(255, 149, 0));
    QTest::mouseClick(c.closeTestingButton(), Qt::LeftButton);
    EXPECT_TRUE(c.matchingRuleIndexes().isEmpty());
    EXPECT_TRUE(result->isHidden());
    EXPECT_TRUE(c.closeTestingButton()->isHidden());
}

TEST(TessaryRulesWindow, BadgeTextsAndFileKinds) {
    const std::pair<quint64, const char*> badges[] = {
        {0, "No rules matched"}, {1, "1 rule matched"}, {2, "2 rules matched"}, {5, "5 rules matched"}};
    for (const auto& [n, text] : badges) EXPECT_EQ(VTTessaryTestResultView::badgeTextForMatchCount(n), text);
    // The colour tells only whether something matched, not how much: 1 and 9 give the same one.
    EXPECT_EQ(VTTessaryTestResultView::dotColorForMatchCount(1), VTTessaryTestResultView::dotColorForMatchCount(9));

    const QString dir = testsupport::scratchDir("kinds");
    // The extension is compared without regard to case. Names with another extension or none at
    // all count as text, even a picture.
    const std::pair<const char*, const char*> kinds[] = {
        {"s.css", "css"},   {"S.CSS", "css"},    {"a.js", "javascript"}, {"b.javascript", "javascript"},
        {"x.md", "text"},   {"README", "text"},  {"photo.png", "text"},
    };
    for (const auto& [name, kind] : kinds) {
        const QString p = testsupport::writeFile(dir + "/" + name, "x");
        EXPECT_EQ(VTTessaryWindowController::detectFileType(p), kind) << name;
    }
    const QString script = testsupport::writeFile(dir + "/run me.md", "#!/bin/sh\n");
    ::chmod(QFile::encodeName(script).constData(), 0755);
    // The permission to execute outweighs the extension: the name ends in .md, yet the file is not
    // taken for text.
    EXPECT_EQ(VTTessaryWindowController::detectFileType(script), "executable");
}

TEST(TessaryRulesWindow, DroppedFilesMakeActionsOrAreTested) {
    const QString dir = testsupport::scratchDir("drops");
    const QString css = testsupport::writeFile(dir + "/s.css", "body{}");
    const QString text = testsupport::writeFile(dir + "/x.md", "# x\n");
    // The space and the quotes in the name are there for the escaping check further down.
    const QString script = testsupport::writeFile(dir + "/my \"tool\".sh", "#!/bin/sh\n");
    ::chmod(QFile::encodeName(script).constData(), 0755);
    Window w;
    auto& c = w.controller;

    // No rule selected: a rule is made first and the action goes into it.
    auto data = filesMime({css});
    ASSERT_EQ(c.draggingEntered(data.get()), Qt::CopyAction);
    ASSERT_NE(c.dragOverlayView(), nullptr);
    EXPECT_FALSE(c.dragOverlayView()->isSplitMode());
    EXPECT_EQ(c.dragOverlayView()->leftText(), "Insert CSS File");
    // Takes no data: it acts on the file that draggingEntered() accepted, so that call has to come
    // first.
    ASSERT_TRUE(c.performDragOperation());
    EXPECT_TRUE(c.dragOverlayView()->isHidden());
    ASSERT_EQ(c.ruleSet().rules().size(), 1);
    VTTessaryRule made = c.ruleSet().rules()[0];
    EXPECT_EQ(made.name, "New Rule");
    ASSERT_EQ(made.actions.size(), 1);
    EXPECT_EQ(made.actions[0].type(), 13u);
    EXPECT_EQ(made.actions[0].parameters(), (QVariantMap{{"path", css}}));
    EXPECT_EQ(made.actions[0].name(), "Insert CSS: s.css");
    EXPECT_EQ(w.stored()[0].actions.size(), 1);

    // A text file: the right half inserts it, the left half tests it.
    auto textData = filesMime({text});
    ASSERT_EQ(c.draggingEntered(textData.get()), Qt::CopyAction);
    TessaryDragOverlayView* overlay = c.dragOverlayView();
    EXPECT_TRUE(overlay->isSplitMode());
    EXPECT_EQ(overlay->rightText(), "Insert Text File");
    // The halves of the overlay are not known right after the drag enters, so the test waits for
    // them before it aims at one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlay->hasDropZones(); }));
    // Three quarters of the width is the middle of the right half. The position is then mapped to
    // the window, whose coordinates draggingUpdated() expects.
    const QPoint right(overlay->width() * 3 / 4, overlay->height() / 2);
    c.draggingUpdated(textData.get(), overlay->mapTo(c.window(), right));
    EXPECT_EQ(c.currentDropZone(), 2);
    const int redraws = overlay->redrawRequests();
    c.draggingUpdated(textData.get(), overlay->mapTo(c.window(), right + QPoint(5, 5)));
    EXPECT_EQ(overlay->redrawRequests(), redraws);  // same half: no redraw
    ASSERT_TRUE(c.performDragOperation());
    made = c.ruleSet().rules()[0];
    ASSERT_EQ(made.actions.size(), 2);
    EXPECT_EQ(made.actions[1].type(), 11u);
    EXPECT_EQ(made.actions[1].name(), "Insert File: x.md");

    ASSERT_EQ(c.draggingEntered(textData.get()), Qt::CopyAction);
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlay->hasDropZones(); }));
    c.draggingUpdated(textData.get(), overlay->mapTo(c.window(), QPoint(10, overlay->height() / 2)));
    EXPECT_EQ(c.currentDropZone(), 1);
    ASSERT_TRUE(c.performDragOperation());
    // Still two: the left half tests the file and adds no action.
    EXPECT_EQ(c.ruleSet().rules()[0].actions.size(), 2);
    EXPECT_EQ(c.testResultView()->nameLabel()->toolTip(), text);

    // An executable runs with its path escaped for the command line.
    auto scriptData = filesMime({script});
    ASSERT_EQ(c.draggingEntered(scriptData.get()), Qt::CopyAction);
    EXPECT_EQ(c.dragOverlayView()->leftText(), "Run Command");
    ASSERT_TRUE(c.performDragOperation());
    made = c.ruleSet().rules()[0];
    ASSERT_EQ(made.actions.size(), 3);
    EXPECT_EQ(made.actions[2].type(), 1u);
    EXPECT_EQ(made.actions[2].parameter("command").toString(),
              VTTessaryWindowController::escapedCommand(script));
    EXPECT_TRUE(made.actions[2].parameter("command").toString().contains("my\\ \\\"tool\\\".sh"));

    // Folders, FIFOs, two files and nothing at all are refused without an overlay.
    const QString fifo = dir + "/pipe";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and here
    // nobody does. Code that simply read the dropped file would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    for (const QStringList& paths : {QStringList{dir}, QStringList{fifo}, QStringList{css, text},
                                     QStringList{dir + "/missing.md"}}) {
        auto refused = filesMime(paths);
        EXPECT_EQ(c.draggingEntered(refused.get()), Qt::IgnoreAction) << paths.join(",").toStdString();
        EXPECT_TRUE(c.dragOverlayView()->isHidden());
    }
    // The last drag was refused, so nothing is left to perform, and the files accepted earlier
    // must not be used again.
    EXPECT_FALSE(c.performDragOperation());
    // Testing a FIFO directly does not hang either.
    c.testFileWithPath(fifo);
    EXPECT_EQ(c.testResultView()->nameLabel()->toolTip(), fifo);
}

TEST(TessaryRulesWindow, ShownWindowScreenshotAndAccessibleNames) {
    Window w({rule("R", me::manuallyEnabledPredicate()), rule("Plain", cmp("filename", 4, "*"))});
    auto& c = w.controller;
    c.window()->resize(900, 560);
    c.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window()));
    w.select(0);
    QCoreApplication::processEvents();
    const QImage image = c.window()->grab().toImage();
    const QString png = testsupport::scratchDir("shot") + "/rules-window.png";
    ASSERT_TRUE(image.save(png, "PNG"));
    // Loading the picture again shows that the file written is a complete image.
    const QImage saved(png);
    ASSERT_FALSE(saved.isNull());
    // Samples every seventh pixel in both directions. A window that painted nothing would give one
    // or two colours; more than eight means that controls were drawn.
    QSet<QRgb> colours;
    for (int y = 0; y < saved.height(); y += 7)
        for (int x = 0; x < saved.width(); x += 7) colours.insert(saved.pixel(x, y));
    EXPECT_GT(colours.size(), 8);

    QSet<QString> names;
    // Only visible widgets count. Row 0 was selected because its manual criterion is what makes
    // the shortcut label appear.
    for (QWidget* widget : c.window()->findChildren<QWidget*>())
        if (widget->isVisible()) names.insert(widget->accessibleName());
    for (const char* name : {"Add Manually Enabled", "Trigger shortcut:", "Preprocessor", "Processor", "Enabled"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
}

TEST(TessaryRulesWindow, HundredsOfRulesDeepConditionsAndRulesWithoutNames) {
    VTPredicateRef deep = cmp("filename", 99, QStringLiteral("a"));
    // Each round wraps the tree so far in a new "All" with one more comparison, which gives 60
    // compounds and 61 comparisons in the end.
    for (int i = 0; i < 60; ++i) deep = VTPredicate::andPredicate({deep, cmp("extension", 4, "md")});
    QList<VTTessaryRule> rules;
    // Every third rule has a null name and every fiftieth the deep condition. Row 150 is both,
    // which is why it is the one selected below.
    for (int i = 0; i < 300; ++i)
        rules << rule(i % 3 ? QStringLiteral("R%1").arg(i) : QString(),
                      i % 50 == 0 ? deep : cmp("filename", 99, QStringLiteral("a")));
    Window w(rules);
    auto* model = w.controller.rulesModel();
    ASSERT_EQ(model->rowCount(), 300);
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole), "");
    // The last row has its lights too, though it lies far down a list of 300.
    EXPECT_NE(w.controller.lightAt(299, 1002), nullptr);
    QElapsedTimer timer;
    timer.start();
    w.select(150);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
    EXPECT_EQ(w.controller.nameField()->text(), "");
    EXPECT_EQ(w.editor()->numberOfRows(), 121);  // 60 "All" rows and 61 comparisons
    expectSame(w.editor()->objectValue(), deep);
    // An edit deep inside is stored with the rest of the tree intact.
    ASSERT_TRUE(w.editor()->setRowValue(120, QStringLiteral("txt")));
    const VTPredicateRef stored = w.stored()[150].userPredicate;
    ASSERT_TRUE(stored);
    // The same depth together with unequal trees shows that the value changed while the nesting
    // stayed. Rows count from 0, so the edited row 120 is the last of the 121.
    EXPECT_EQ(stored->depth(), deep->depth());
    EXPECT_FALSE(VTPredicatesEqual(stored, deep));
}

namespace {

// Gives fixed answers in place of a real conversion. The OPML answer differs with the mermaid
// flag, so the test can tell that the text was asked for without it, and it carries a control
// character that has to be removed.
class OutlineImporters : public VTDocumentImporters {
  public:
    VTResult<QString> markdownFromOPMLFile(const QString&, bool mermaid) override {
        return VTResult<QString>::ok(mermaid ? QStringLiteral("mindmap") : QStringLiteral("# Outline\x01\n"));
    }
    VTResult<QString> markdownFromBikeFile(const QString&, bool) override {
        return VTResult<QString>::ok(QStringLiteral("- task"));
    }
};

}  // namespace

TEST(TessaryRulesWindow, OutlinesAreTestedAsTheRenderReadsThem) {
    // Put in place before the window exists. It is shared by the whole process, so the end of the
    // test resets it for the tests that follow.
    VTDocumentImporters::setShared(std::make_shared<OutlineImporters>());
    const QString dir = testsupport::scratchDir("outlines");
    // The extension is in capitals, so recognising an outline must not depend on case.
    const QString opml = testsupport::writeFile(dir + "/Plan.OPML", "<opml/>");
    const QString bike = testsupport::writeFile(dir + "/list.bike", "<html/>");
    const QString claimed = testsupport::writeFile(dir + "/claimed.opml", "<opml>raw</opml>");
    // The bytes 0xFF and 0xFE do not occur in UTF-8. The whole file then reads as empty text,
    // without the valid "ok" at its start.
    const QString binary = testsupport::writeFile(dir + "/bad.md", QByteArray("ok\xff\xfe", 4));
    Window w({rule("Claim", cmp("filename", 4, "claimed.opml"), "Preprocess",
                   {VTTessaryAction(VTTessaryActionTypeRunCommand, QVariantMap{{"command", "cat"}})})});
    auto& c = w.controller;
    EXPECT_EQ(c.tessaryTestTextForPath(opml), "# Outline\n");  // converted, control characters gone
    EXPECT_EQ(c.tessaryTestTextForPath(bike), "- task");
    // The rule "Claim" matches this name, and its command receives the file as it is. The importer
    // is passed over, otherwise the text would be its fixed outline.
    EXPECT_EQ(c.tessaryTestTextForPath(claimed), "<opml>raw</opml>");  // a Run Command rule takes it
    EXPECT_EQ(c.tessaryTestTextForPath(binary), "");                   // not UTF-8
    VTDocumentImporters::setShared(nullptr);
}
