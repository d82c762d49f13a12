// The controller's command layer over a fake view: the action gate, the command table, the
// chord walk, semantic selection, completion services and the delayed list renumbering.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <memory>

#include "FakeTextView.h"
#include "MarkedText.h"
#include "MarkdownEditing/MarkdownEditingController.h"
#include "MarkdownEditing/MarkdownEditingDelegate.h"
#include "Printers.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;
using MarkdownEditing::testing::FakeTextView;
using F = MarkdownEditingFeature;
using Command = MarkdownEditingCommand;

namespace {

struct Fixture {
    // The marks in the string carry the selection: ‸ is a caret and ⟨…⟩ a selected range. They are
    // stripped before the text reaches the view. Each fixture has its own configuration object, so
    // a switch set in one does not reach another.
    explicit Fixture(const QString& marked)
        : controller(std::make_shared<MarkdownEditingConfiguration>()) {
        const EditingContext c = MarkedText::context(marked);
        view = std::make_shared<FakeTextView>(c.text, c.selectedRange);
        controller.attach(view);
    }
    // Puts the marks back, so one string comparison checks the text and the selection together.
    QString marked() const { return MarkedText::mark(view->text(), view->selectedRange()); }
    void set(F feature, bool on) { controller.configuration()->setEnabled(feature, on); }
    // Sets the selection on the view and not through the controller, so the test that uses it
    // reports the change itself with selectionDidChange.
    void select(qsizetype location, qsizetype length = 0) {
        view->setSelectedRange(TextRange(location, length));
    }

    std::shared_ptr<FakeTextView> view;
    MarkdownEditingController controller;
};

// Both character fields get the same string, so the modifiers act through the flags alone. A
// shifted "y" stays "y" here.
MarkdownKeyEvent key(const QString& character, quint32 flags) {
    MarkdownKeyEvent event;
    event.characters = character;
    event.charactersIgnoringModifiers = character;
    event.modifierFlags = flags;
    return event;
}

// The parse result is dereferenced unchecked, so pass only chord text that is known to parse.
MarkdownKeyChord chord(const QString& text) { return *MarkdownKeyChord::fromText(text); }

class Labels : public MarkdownEditingDelegate {
  public:
    // The typed prefix is ignored and all three names are returned, which leaves the filtering to
    // the controller.
    QStringList wikiLinkCandidates(const QString&) override { return {"Home", "Howto", "Index"}; }
    QStringList referenceCandidates(const QString&) override { return {"hostlabel"}; }
};

}  // namespace

TEST(ControllerCommands, ActionsAreGatedByTheirFeature) {
    Fixture f(QStringLiteral("⟨word⟩"));
    f.set(F::boldItalic, false);
    // toggleBoldface and markdownToggleBold are separate actions behind the same switch, so one
    // setting has to turn off both.
    EXPECT_FALSE(f.controller.isActionEnabled(MarkdownAction::toggleBoldface));
    EXPECT_FALSE(f.controller.handleAction(MarkdownAction::markdownToggleBold));
    EXPECT_EQ(f.view->text(), QStringLiteral("word"));
    f.set(F::boldItalic, true);
    EXPECT_TRUE(f.controller.handleAction(MarkdownAction::toggleBoldface));
    EXPECT_EQ(f.view->text(), QStringLiteral("**word**"));

    // The full clean-up needs no feature; splitting lines is never an action of the gate.
    for (F feature : {F::cleanupLists, F::cleanupParagraphs, F::cleanupTables})
        f.set(feature, false);
    EXPECT_TRUE(f.controller.isActionEnabled(MarkdownAction::markdownCleanupFull));
    // Splitting is reached through run with Command::splitIntoLines, as in the command table test.
    EXPECT_FALSE(f.controller.isActionEnabled(MarkdownAction::markdownSplitSelectionIntoLines));
}

TEST(ControllerCommands, ActionAnswers) {
    // The blockquote level takes the key even without a change; off, it declines.
    Fixture quote(QStringLiteral("plain‸"));
    EXPECT_TRUE(quote.controller.handleAction(MarkdownAction::markdownDecreaseBlockquote));
    EXPECT_EQ(quote.view->text(), QStringLiteral("plain"));
    quote.set(F::blockquoteLevel, false);
    EXPECT_FALSE(quote.controller.handleAction(MarkdownAction::markdownIncreaseBlockquote));

    // The caret stands inside a fenced code block, where the action must decline and leave no undo
    // step.
    Fixture fenced(QStringLiteral("```\ncode wo‸rd\n```\n"));
    EXPECT_FALSE(fenced.controller.handleAction(MarkdownAction::markdownMagicReference));
    EXPECT_TRUE(fenced.view->undoStack.isEmpty());

    // With nothing typographic to replace, the action reports false instead of making an empty
    // edit.
    Fixture typography(QStringLiteral("plain text‸"));
    EXPECT_FALSE(typography.controller.handleAction(MarkdownAction::markdownCleanupSmartTypography));
    // With a selection only the selected part is converted: the curly quotes around q become
    // straight, while the apostrophe, the ellipsis and the quote outside stay. The selection still
    // covers the converted text.
    Fixture curly(QString::fromUtf8("it\u2019s\u2026 ⟨\u201Cq\u201D⟩ x\u2019"));
    EXPECT_TRUE(curly.controller.handleAction(MarkdownAction::markdownCleanupSmartTypography));
    EXPECT_EQ(curly.marked(), QString::fromUtf8("it\u2019s\u2026 ⟨\"q\"⟩ x\u2019"));
}

TEST(ControllerCommands, CommandTable) {
    struct Case {
        QString before;
        Command command;
        QString after;  // MarkedText::kNone: not handled
    };
    const Case cases[] = {
        {QStringLiteral("‸first\nsecond"), Command::blankLineAbove, QStringLiteral("\n‸first\nsecond")},
        {QStringLiteral("first\nsec‸ond"), Command::blankLineAbove, QStringLiteral("first\n‸\nsecond")},
        {QStringLiteral("- it‸em"), Command::commandReturn, QStringLiteral("- item\n- ‸")},
        {QStringLiteral("One. Two.‸"), Command::nextSentence, QStringLiteral("One. Two.‸")},
        {QStringLiteral("One. Tw‸o."), Command::previousSentence, QStringLiteral("One. ‸Two.")},
        {QStringLiteral("- [ ] t‸"), Command::markTaskDone, QStringLiteral("- [x] t‸")},
        {QStringLiteral("plain‸"), Command::markTaskDone, MarkedText::kNone},
        // Outside a table the arrow commands fall back to Tab and Shift-Tab.
        {QStringLiteral("\tword‸"), Command::outdentByArrow, QStringLiteral("word‸")},
        {QStringLiteral("⟨w⟩"), Command::bold, QStringLiteral("**⟨w⟩**")},
        {QStringLiteral("a⟨b⟩"), Command::splitIntoLines, QStringLiteral("ab‸")},
    };
    // Some rows are handled without changing the text: nextSentence at the end leaves the caret in
    // place, and splitIntoLines on a selection within one line only collapses it to its end.
    // blankLineAbove keeps the caret with the text on the first line, at 1, but on a later line
    // puts it on the new empty line, at 6 in "first\n\nsecond".
    for (const Case& c : cases) {
        Fixture f(c.before);
        f.set(F::tableEditing, true);
        f.set(F::softTabs, false);
        const bool handled = f.controller.run(c.command);
        // A command that declines compares as kNone, so a row tells "handled without a change"
        // from "not handled".
        EXPECT_EQ(handled ? f.marked() : MarkedText::kNone, c.after) << c.before.toStdString();
    }
    // The expected text is not spelled out: the arrow command must give whatever handleTab gives
    // for the same input, since the caret is in no table.
    Fixture arrow(QStringLiteral("word‸"));
    arrow.set(F::tableEditing, true);
    arrow.set(F::softTabs, false);
    Fixture tab(QStringLiteral("word‸"));
    tab.set(F::softTabs, false);
    EXPECT_TRUE(arrow.controller.run(Command::indentByArrow));
    EXPECT_TRUE(tab.controller.handleTab(false));
    EXPECT_EQ(arrow.marked(), tab.marked());
}

TEST(ControllerCommands, TheFirstCommandThatHandlesAChordWins) {
    Fixture f(QStringLiteral("⟨word⟩"));
    const auto config = f.controller.configuration();
    ASSERT_TRUE(config->setShortcuts({chord("option+command+y")}, Command::bold));
    // Italic shares the first chord with bold, and its second chord must not make it win: the
    // order of the commands decides, not the number of chords.
    ASSERT_TRUE(config->setShortcuts({chord("option+command+y"), chord("option+command+j")}, Command::italic));
    const MarkdownKeyEvent event = key("y", ModifierFlag::Option | ModifierFlag::Command);

    EXPECT_TRUE(f.controller.handleKeyEvent(event));
    EXPECT_EQ(f.view->text(), QStringLiteral("**word**"));  // bold came first

    // Bold declines (feature off), so italic, bound to the same chord, runs.
    f.set(F::boldItalic, false);
    ASSERT_TRUE(config->setShortcuts({chord("option+command+y")}, Command::bold));
    // Italic now supplies an empty list and has no chord at all. The walk therefore passes from
    // bold, which declines with boldItalic off, to increaseHeading, which puts "# " in front of
    // the line.
    config->bindShortcuts(Command::italic, [] { return QList<MarkdownKeyChord>{}; });
    ASSERT_TRUE(config->setShortcuts({chord("option+command+y")}, Command::increaseHeading));
    EXPECT_TRUE(f.controller.handleKeyEvent(event));
    EXPECT_TRUE(f.view->text().startsWith(QStringLiteral("# ")));
}

TEST(ControllerCommands, ChordsCompareExactlyTheFourModifiers) {
    Fixture f(QStringLiteral("⟨word⟩"));
    ASSERT_TRUE(f.controller.configuration()->setShortcuts({chord("shift+command+y")}, Command::bold));
    EXPECT_FALSE(f.controller.handleKeyEvent(key("y", ModifierFlag::Command)));
    // hasChord must agree with handleKeyEvent, but it only asks and runs no command.
    EXPECT_FALSE(f.controller.hasChord(key("y", ModifierFlag::Command)));
    EXPECT_EQ(f.view->text(), QStringLiteral("word"));
    // Caps Lock and the keypad flag take no part.
    EXPECT_TRUE(f.controller.handleKeyEvent(
        key("y", ModifierFlag::Shift | ModifierFlag::Command | ModifierFlag::CapsLock |
                     ModifierFlag::NumericPad)));
    EXPECT_EQ(f.view->text(), QStringLiteral("**word**"));
}

TEST(ControllerCommands, UnparsableChordListsInTheDefaultsKeepTheBuiltInChords) {
    // The store is shared by the whole process, so the value outlives this test. It is written
    // before the command is bound to its key.
    platform::UserDefaults::standardUserDefaults().setObject(QStringLiteral("hyper+,,banana"),
                                                            QStringLiteral("BoldKeys"));
    Fixture f(QStringLiteral("⟨word⟩"));
    f.controller.configuration()->bindShortcuts(Command::bold, QStringLiteral("BoldKeys"));
    // When no entry of the stored list can be used, the command falls back to its complete
    // built-in list and not to an empty one, so Command+B still works below.
    EXPECT_EQ(f.controller.configuration()->shortcuts(Command::bold), defaultShortcuts(Command::bold));
    EXPECT_TRUE(f.controller.handleKeyEvent(key("b", ModifierFlag::Command)));
}

TEST(ControllerCommands, ExpandAndShrinkWalkTheStack) {
    Fixture f(QStringLiteral("One two. Three fo‸ur five."));
    // The caret is at 17, inside "four", which starts at 15 and has 4 characters. The first
    // expansion selects exactly that word.
    const TextRange start = f.view->selectedRange();
    ASSERT_TRUE(f.controller.expandSelection());
    const TextRange word = f.view->selectedRange();
    EXPECT_EQ(word, TextRange(15, 4));
    ASSERT_TRUE(f.controller.expandSelection());
    // Only growth is checked here; which larger unit comes next is left open.
    EXPECT_GT(f.view->selectedRange().length, word.length);
    // Shrinking returns to the recorded ranges one by one, first the word and then the original
    // caret. It does not work out a smaller unit anew.
    EXPECT_TRUE(f.controller.shrinkSelection());
    EXPECT_EQ(f.view->selectedRange(), word);
    EXPECT_TRUE(f.controller.shrinkSelection());
    EXPECT_EQ(f.view->selectedRange(), start);

    // A selection made elsewhere starts afresh.
    ASSERT_TRUE(f.controller.expandSelection());
    f.select(2);
    f.controller.selectionDidChange();
    // The reported selection at 2 was not made by expanding, so the recorded ranges are dropped.
    // Otherwise shrinking would jump back to the old caret at 17.
    EXPECT_FALSE(f.controller.shrinkSelection());
}

TEST(ControllerCommands, CompletionServices) {
    Fixture f(QStringLiteral("See [text][‸\n\n[lab]: /x\n[other]: /y\n"));
    auto labels = std::make_shared<Labels>();
    f.controller.setDelegate(labels);
    const TextRange range = f.controller.completionRange();
    // "See [text][" is 11 characters long and nothing is typed behind the bracket, so the range is
    // empty at 11 and no label is filtered out.
    EXPECT_EQ(range, TextRange(11, 0));
    // The delegate's label and the two defined in the document end up in one list.
    EXPECT_EQ(f.controller.completions(range),
              (QStringList{"hostlabel", "lab", "other"}));
    // An accepted completion also closes the bracket, because no "]" follows the caret.
    EXPECT_EQ(f.controller.completionText("lab", range, CompletionMovement::returnKey, true),
              QStringLiteral("lab]"));
    // Leaving with the left arrow gives no text even when final is true, and neither does a step
    // that is not final, as the next line checks.
    EXPECT_FALSE(f.controller.completionText("lab", range, CompletionMovement::left, true));
    EXPECT_FALSE(f.controller.completionText("lab", range, CompletionMovement::other, false));
    f.set(F::referenceCompletion, false);
    EXPECT_EQ(f.controller.completionRange().location, TextRange::NotFound);
    // The range was computed while the feature was on. Completions checks the switch again and
    // does not rely on the caller's range.
    EXPECT_FALSE(f.controller.completions(range));
    EXPECT_FALSE(f.controller.isCompletionEnabledAtCaret());

    // A footnote definition closes with "]: ", or not at all when "]" already follows.
    Fixture note(QStringLiteral("Text[^n1].\n\n[^‸"));
    const TextRange noteRange = note.controller.completionRange();
    EXPECT_EQ(note.controller.completionText("n1", noteRange, CompletionMovement::tab, true),
              QStringLiteral("n1]: "));
    Fixture closed(QStringLiteral("Text[^n1].\n\n[^‸]"));
    // The movement "other" is accepted here because final is true; above, with final false, it
    // gave nothing.
    EXPECT_EQ(closed.controller.completionText("n1", closed.controller.completionRange(),
                                               CompletionMovement::other, true),
              QStringLiteral("n1"));

    Fixture wiki(QStringLiteral("[[Ho‸"));
    wiki.controller.setDelegate(labels);
    wiki.set(F::wikiCompletion, true);
    // "Ho" is already typed, so Home and Howto remain and Index drops out.
    EXPECT_EQ(wiki.controller.completions(wiki.controller.completionRange()),
              (QStringList{"Home", "Howto"}));
}

TEST(ControllerCommands, TenEditsRenumberOnceAfterTheLast) {
    // The second item is numbered 1 again, so a renumbering shows in the text as "2. b" and adds
    // one undo step.
    Fixture f(QStringLiteral("1. a\n1. b\n‸"));
    ASSERT_TRUE(f.controller.isEnabled(F::numberedListRenumber));
    QElapsedTimer sinceLast;
    // A gap between edits that a loaded machine stretched past the delay may renumber once
    // more; every other gap must not.
    int lateGaps = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(f.controller.insertText(QStringLiteral("x"), f.view->text().size()));
        // Restarted after each insertion, so the clock measures from the latest edit, as the delay
        // does.
        sinceLast.start();
        EXPECT_TRUE(f.controller.isRenumberPending());
        // Leaves before the wait, so the time checked after the loop runs from the tenth edit.
        if (i == 9) break;
        QTest::qWait(100);
        // The 10 ms allowance covers timers that fire slightly early. Once a gap counts as late,
        // the exact undo check below is skipped for the rest of the loop.
        if (sinceLast.elapsed() >= MarkdownEditingController::kRenumberDelayMilliseconds - 10) ++lateGaps;
        if (lateGaps == 0) {
            EXPECT_EQ(f.view->undoStack.size(), i + 1);  // nothing renumbered yet
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!f.controller.isRenumberPending(), 60000);
    // Never before the delay has passed since the last edit.
    EXPECT_GE(sinceLast.elapsed(), MarkdownEditingController::kRenumberDelayMilliseconds - 10);
    // Ten insertions and one renumbering make 11 steps. Each late gap may add at most one more.
    EXPECT_GE(f.view->undoStack.size(), 11);
    EXPECT_LE(f.view->undoStack.size(), 11 + lateGaps);
    EXPECT_EQ(f.view->text(), QStringLiteral("1. a\n2. b\nxxxxxxxxxx"));

    // With the feature off nothing is scheduled.
    f.set(F::numberedListRenumber, false);
    f.controller.insertText(QStringLiteral("\n1. c"), 0);
    EXPECT_FALSE(f.controller.isRenumberPending());
}

TEST(ControllerCommands, ARefusedRenumberingIsDropped) {
    Fixture f(QStringLiteral("1. a\n1. b\n‸"));
    ASSERT_TRUE(f.controller.insertText(QStringLiteral("x"), 0));
    // Set only after the insertion, so that one goes through and whatever is edited later is
    // refused.
    f.view->veto = [](const TextRange&, const QString&) { return false; };
    QTRY_VERIFY_WITH_TIMEOUT(!f.controller.isRenumberPending(), testsupport::kEndsWithinMillis);
    EXPECT_EQ(f.view->text(), QStringLiteral("x1. a\n1. b\n"));
    // The one step is the insertion. The pending flag has cleared although the view allows no
    // edit, so nothing is left waiting to try again.
    EXPECT_EQ(f.view->undoStack.size(), 1);
}

TEST(ControllerCommands, AReleasedControllerNeverRenumbers) {
    auto view = std::make_shared<FakeTextView>(QStringLiteral("1. a\n1. b\n"));
    {
        // The inner block destroys the controller while its renumbering is still scheduled; the
        // view outlives it and would show a late edit.
        MarkdownEditingController controller(nullptr);
        controller.attach(view);
        ASSERT_TRUE(controller.insertText(QStringLiteral("x"), 0));
    }
    // qWait runs the event loop past the delay, so a timer left behind would get its chance to
    // fire.
    QTest::qWait(MarkdownEditingController::kRenumberDelayMilliseconds + 100);
    EXPECT_EQ(view->undoStack.size(), 1);
}

namespace {

class RefreshCounter : public MarkdownEditingController {
  public:
    RefreshCounter() : MarkdownEditingController(nullptr) {}
    int refreshes = 0;

  protected:
    void refreshPresentation() override { ++refreshes; }
};

}  // namespace

TEST(ControllerCommands, ADefaultsChangeRefreshesOnTheNextTurn) {
    // Held by pointer so that the test can destroy the controller between the two notices.
    auto controller = std::make_unique<RefreshCounter>();
    // No shortcut is bound to this key: a change to any default is enough to ask for a refresh.
    platform::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("SomeSwitch"));
    EXPECT_EQ(controller->refreshes, 0);  // deferred, not inside the notifying call
    QTRY_COMPARE_WITH_TIMEOUT(controller->refreshes, 1, testsupport::kEndsWithinMillis);
    // Once the controller is gone a notice changes nothing.
    controller.reset();
    platform::UserDefaults::standardUserDefaults().setBool(false, QStringLiteral("SomeSwitch"));
    // Delivers what the second write may have queued, so a notice still aimed at the destroyed
    // controller would show up here.
    QCoreApplication::processEvents();
}
