// Applying edits to a text view: bounds, selection clamping, the view's veto, undo steps,
// change notices and the follow-ups of a text change.
#include <gtest/gtest.h>

#include <memory>

#include "FakeTextView.h"
#include "MarkdownEditing/MarkdownEditingController.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkdownEditing::testing::FakeTextView;

namespace {

// Counts the follow-ups a text change asks for.
class CountingController : public MarkdownEditingController {
  public:
    // The null configuration is enough here, since these tests change no feature switch and apply
    // still works with it.
    CountingController() : MarkdownEditingController(nullptr) {}
    int renumberings = 0;
    int refreshes = 0;

  protected:
    // Both overrides only count and never call the base, so no delayed renumbering or refresh can
    // disturb the text and undo checks.
    void scheduleRenumbering() override { ++renumberings; }
    void refreshPresentation() override { ++refreshes; }
};

// The fixture's shared_ptr keeps the view alive, because the controller holds it only weakly. The
// view is declared before the controller, so the controller is destroyed first.
struct Fixture {
    explicit Fixture(const QString& text, TextRange selection = TextRange())
        : view(std::make_shared<FakeTextView>(text, selection)) {
        controller.attach(view);
    }
    std::shared_ptr<FakeTextView> view;
    CountingController controller;
};

}  // namespace

TEST(ControllerApply, EditsMustLieInsideTheText) {
    struct Case {
        TextRange range;
        bool applied;
    };
    // L is the length of "hello", so a range fits when neither number is negative and location +
    // length is at most 5. {5, 0} ends at 5 and passes as an insertion at the end, while {5, 1}
    // would end at 6 and is refused.
    const qsizetype L = 5;
    const Case cases[] = {
        {{L, 0}, true},  {{L, 1}, false}, {{0, L}, true},  {{-1, 0}, false},
        {{2, -1}, false}, {{TextRange::NotFound, 1}, false}, {{1, TextRange::NotFound}, false},
    };
    for (const Case& c : cases) {
        // Each case needs its own view because an applied edit changes the text that the next
        // range would be measured against.
        Fixture f("hello");
        EXPECT_EQ(f.controller.apply(TextEdit(c.range, "X", TextRange(0, 0))), c.applied)
            << c.range.location << "," << c.range.length;
        if (!c.applied) {
            // A refused edit must have no partial effect: it leaves no text change, no undo step
            // and no notice behind.
            EXPECT_EQ(f.view->text(), "hello");
            EXPECT_TRUE(f.view->undoStack.isEmpty());
            EXPECT_EQ(f.view->changeNotices, 0);
        }
    }
    Fixture f("hello");
    ASSERT_TRUE(f.controller.apply(TextEdit::insertion("!", L)));
    EXPECT_EQ(f.view->text(), "hello!");
}

TEST(ControllerApply, AppliedEditIsOneUndoStepAnnouncedOnceAfterTheSelection) {
    Fixture f("hello world", TextRange(0, 0));
    // The range covers "world" at 6 to 10. The selection (11, 0) is given in positions of the new
    // text and puts the caret behind "there", 6 + 5 = 11.
    ASSERT_TRUE(f.controller.apply(TextEdit(TextRange(6, 5), "there", TextRange(11, 0))));
    EXPECT_EQ(f.view->text(), "hello there");
    ASSERT_EQ(f.view->undoStack.size(), 1);
    EXPECT_EQ(f.view->changeNotices, 1);
    // Observers of the change already see the final selection.
    EXPECT_EQ(f.view->selectionAtChangeNotice, QList<TextRange>{TextRange(11, 0)});
    EXPECT_EQ(f.view->scrolledTo, QList<TextRange>{TextRange(11, 0)});
    EXPECT_EQ(f.controller.renumberings, 1);
    EXPECT_EQ(f.controller.refreshes, 1);
    // A single undo has to restore the whole old text, so the removal and the insertion must not
    // be recorded as separate steps.
    ASSERT_TRUE(f.view->undo());
    EXPECT_EQ(f.view->text(), "hello world");
}

TEST(ControllerApply, SelectionAfterTheEditIsClampedToTheNewText) {
    struct Case {
        // Measured in the text after the edit, not in "abcd".
        TextRange selected;
        TextRange expected;
    };
    // After replacing "bc" by "X", the text "aXd" has length L' = 3.
    const Case cases[] = {
        {{3 + 5, 3}, {3, 0}},  // past the end
        {{1, 10}, {1, 2}},     // runs past the end
        {{-4, 2}, {0, 2}},     // negative location
        {{1, -2}, {1, 0}},     // negative length
        {{2, 1}, {2, 1}},
    };
    // Location is clamped first, then length to what is left. {8, 3} becomes location 3 with
    // nothing behind it, so {3, 0}. {1, 10} keeps 3 - 1 = 2 characters. {-4, 2} moves to 0 and
    // keeps its length 2 instead of losing the part before the start.
    for (const Case& c : cases) {
        Fixture f("abcd");
        ASSERT_TRUE(f.controller.apply(TextEdit(TextRange(1, 2), "X", c.selected)));
        EXPECT_EQ(f.view->selectedRange(), c.expected);
    }
}

TEST(ControllerApply, SelectionOnlyEditMovesTheSelectionQuietly) {
    Fixture f("hello", TextRange(0, 0));
    // An empty range with an empty replacement changes no text, so apply succeeds without a
    // notice, undo step or follow-up. It still sets the selection and scrolls to it.
    ASSERT_TRUE(f.controller.apply(TextEdit(TextRange(2, 0), QString(), TextRange(1, 3))));
    EXPECT_EQ(f.view->selectedRange(), TextRange(1, 3));
    EXPECT_EQ(f.view->text(), "hello");
    EXPECT_EQ(f.view->changeNotices, 0);
    EXPECT_TRUE(f.view->undoStack.isEmpty());
    EXPECT_EQ(f.controller.renumberings, 0);
    EXPECT_EQ(f.controller.refreshes, 0);
    EXPECT_EQ(f.view->scrolledTo, QList<TextRange>{TextRange(1, 3)});
    // Clamped like every other selection.
    ASSERT_TRUE(f.controller.apply(TextEdit::moveCaret(40)));
    EXPECT_EQ(f.view->selectedRange(), TextRange(5, 0));
}

TEST(ControllerApply, RefusedChangeLeavesTextAndUndoAlone) {
    Fixture readOnly("keep me", TextRange(1, 0));
    // A read-only view and a veto are two ways for the view to refuse, and the loop below expects
    // the same untouched state from both.
    readOnly.view->readOnly = true;
    EXPECT_FALSE(readOnly.controller.apply(TextEdit::insertion("x", 0)));
    Fixture vetoed("keep me", TextRange(1, 0));
    // Returning true allows the change, so this veto refuses only replacements that contain an x.
    vetoed.view->veto = [](const TextRange&, const QString& replacement) {
        return !replacement.contains('x');
    };
    EXPECT_FALSE(vetoed.controller.apply(TextEdit::insertion("x", 0)));
    for (Fixture* f : {&readOnly, &vetoed}) {
        EXPECT_EQ(f->view->text(), "keep me");
        EXPECT_TRUE(f->view->undoStack.isEmpty());
        // The selection must stay at 1. Setting the edit's own selection before asking the view
        // would move the caret even though nothing was inserted.
        EXPECT_EQ(f->view->selectedRange(), TextRange(1, 0));
        EXPECT_EQ(f->view->changeNotices, 0);
        EXPECT_EQ(f->controller.renumberings, 0);
        EXPECT_EQ(f->controller.refreshes, 0);
    }
    // An earlier refusal leaves the controller usable: the same view accepts the next edit that
    // its veto allows.
    EXPECT_TRUE(vetoed.controller.apply(TextEdit::insertion("y", 0)));
}

TEST(ControllerApply, NoEditOrNoViewIsNotHandled) {
    Fixture f("abc");
    // An empty optional stands for "nothing to do" and yields false, just as a refused edit does.
    EXPECT_FALSE(f.controller.apply(std::nullopt));
    EXPECT_EQ(f.view->changeNotices, 0);

    CountingController detached;
    EXPECT_FALSE(detached.apply(TextEdit::insertion("x", 0)));
    EXPECT_FALSE(detached.insertText("x", 0));

    f.view.reset();  // the view goes away; the controller only held it weakly
    EXPECT_EQ(f.controller.textView(), nullptr);
    // Even a caret move, which changes no text, is declined without a view.
    EXPECT_FALSE(f.controller.apply(TextEdit::moveCaret(0)));
    EXPECT_FALSE(f.controller.insertText("x", 0));
}

TEST(ControllerApply, InsertTextClampsTheLocation) {
    struct Case {
        qsizetype location;
        QString expected;
        TextRange caret;
    };
    const Case cases[] = {
        {-5, "--abc", {2, 0}}, {10 + 3, "abc--", {5, 0}}, {1, "a--bc", {3, 0}},
    };
    // Unlike apply, which refuses a range outside the text, insertText pulls the location into it:
    // -5 becomes 0 and 13 becomes 3. The caret lands behind the two inserted characters, at 0 + 2,
    // 3 + 2 and 1 + 2.
    for (const Case& c : cases) {
        Fixture f("abc");
        ASSERT_TRUE(f.controller.insertText("--", c.location));
        EXPECT_EQ(f.view->text(), c.expected);
        EXPECT_EQ(f.view->selectedRange(), c.caret);
    }
}

TEST(ControllerApply, TypewriterModeRepositionsInsteadOfScrolling) {
    Fixture f("abc");
    f.controller.setTypewriterMode(MarkdownTypewriterMode::middle);
    ASSERT_TRUE(f.controller.apply(TextEdit::insertion("x", 1)));
    ASSERT_TRUE(f.controller.apply(TextEdit::moveCaret(0)));
    EXPECT_TRUE(f.view->scrolledTo.isEmpty());
    // Each successful apply makes one typewriter call, whether it changes text or only moves the
    // caret, and it takes the place of the scroll.
    EXPECT_EQ(f.view->typewriterCalls,
              (QList<MarkdownTypewriterMode>{MarkdownTypewriterMode::middle,
                                             MarkdownTypewriterMode::middle}));
}
