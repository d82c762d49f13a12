// Task items: toggling, ticking and clicking their boxes.
#include <gtest/gtest.h>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/TaskLists.h"
#include "Printers.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::TaskLists;

namespace {

// "@" marks the caret; "{" and "}" the selection.
EditingContext contextOf(QString marked, MarkdownEditingStyle::UnorderedBullet bullet =
                                             MarkdownEditingStyle::UnorderedBullet::dash) {
    // The bullet travels in the context's style; it decides the marker when a line without a
    // bullet becomes a task.
    MarkdownEditingStyle style;
    style.unorderedBullet = bullet;
    const qsizetype open = marked.indexOf(u'{');
    if (open >= 0) {
        const qsizetype close = marked.indexOf(u'}');
        // Removing the closing brace first keeps open valid for the second removal.
        marked.remove(close, 1);
        marked.remove(open, 1);
        return EditingContext(marked, TextRange(open, close - open - 1), style);
    }
    const qsizetype caret = marked.indexOf(u'@');
    marked.remove(caret, 1);
    return EditingContext(marked, TextRange(caret, 0), style);
}

// Draws the selection the edit asks for, counted in the text after the replacement. A bare caret
// becomes "@", so the cases can tell it from a selection.
QString applied(const EditingContext& context, const std::optional<TextEdit>& edit) {
    if (!edit) return "<none>";
    QString text = context.text;
    text.replace(edit->range.location, edit->range.length, edit->replacement);
    const TextRange sel = edit->selectedRange;
    if (sel.length == 0) return text.insert(sel.location, u'@');
    // The end mark goes in first, as a mark at the start would shift the end by one.
    text.insert(sel.end(), u'}');
    return text.insert(sel.location, u'{');
}

}  // namespace

// Boxes are removed only if all the lines concerned are tasks; otherwise the lines without one get
// a box and the others stay as they are. Blank lines and lines in fenced code are passed over, and
// if nothing else is left there is no edit. A number gives way to the bullet, so "3. step" becomes
// "* [ ] step". A bare caret ends up at the end of its line.
TEST(TaskLists, ToggleTask) {
    using Bullet = MarkdownEditingStyle::UnorderedBullet;
    struct Case {
        QString before;
        QString after;
        Bullet bullet = Bullet::dash;
    };
    const Case cases[] = {
        {"buy @milk", "- [ ] buy milk@"},
        {"  * it@em\nnext", "  * [ ] item@\nnext"},
        {"3. st@ep", "* [ ] step@", Bullet::asterisk},
        {"{- [ ] a\n- [x] b}", "{- a\n- b}"},
        {"{- [ ] a\nplain}", "{- [ ] a\n- [ ] plain}"},
        {"{a\n\n  \nb}\n", "{- [ ] a\n\n  \n- [ ] b\n}"},
        {"{\n\n}x", "<none>"},
        {"```\n{code}\n```", "<none>"},
        {"{```\ncode\n```}", "{- [ ] ```\ncode\n- [ ] ```}"},  // fence lines are not inside
        {"a@\r\nb", "- [ ] a@\nb"},
        {"-   [X]   done@", "-   done@"},  // one blank after the box goes
        {"x\n@", "<none>"},  // the caret is on the empty last line
    };
    for (const Case& c : cases) {
        const EditingContext context = contextOf(c.before, c.bullet);
        EXPECT_EQ(applied(context, toggleTask(context)), c.after) << c.before.toStdString();
    }
}

// One open task among the lines is enough to tick them all; they are unticked only when each is
// done. A box that is already ticked keeps its capital "X". Lines that are no tasks never get a
// box here.
TEST(TaskLists, MarkDone) {
    struct Case {
        QString before;
        QString after;
    };
    const Case cases[] = {
        {"{- [ ] a\n- [x] b}", "{- [x] a\n- [x] b}"},
        {"{- [x] a\n- [x] b}", "{- [ ] a\n- [ ] b}"},
        {"{- [X] c\n- [ ] d}", "{- [X] c\n- [x] d}"},
        {"- [ ] a@\n- [ ] b", "- [x] a@\n- [ ] b"},
        {"  1. [ ] n@", "<none>"},  // a box after a number is no task
        {"{plain\ntext}", "<none>"},
        {"```\n- [ ] {a}\n```", "<none>"},
    };
    for (const Case& c : cases) {
        const EditingContext context = contextOf(c.before);
        EXPECT_EQ(applied(context, markTaskDone(context)), c.after) << c.before.toStdString();
    }
}

TEST(TaskLists, CheckboxClick) {
    const QString bank = "- [ ] call the bank";
    // The box takes up offsets 2 to 4, and the position right after it, 5, still counts as a hit.
    for (qsizetype index : {2, 3, 4, 5}) {
        const auto edit = toggleCheckbox(index, EditingContext(bank, TextRange(0, 0)));
        ASSERT_TRUE(edit) << index;
        EXPECT_EQ(edit->replacement, "- [x] call the bank");
        // The click is passed as an index of its own, so the caret stays at 0 and does not jump to
        // the box.
        EXPECT_EQ(edit->selectedRange, TextRange(0, 0));
    }
    EXPECT_FALSE(toggleCheckbox(1, EditingContext(bank, TextRange())));
    EXPECT_FALSE(toggleCheckbox(15, EditingContext(bank, TextRange())));
    EXPECT_FALSE(toggleCheckbox(0, EditingContext("- plain", TextRange())));

    struct Case {
        QString text;
        qsizetype index;
        QString after;
    };
    // The index counts in the whole text: in the second case the line starts at 2 and its box at
    // 6. Rewriting the line also leaves one blank between marker and box and one after the box, so
    // "+ [ ]" gains a blank at its end.
    const Case cases[] = {
        {"-   [X] done", 5, "- [ ] done"},
        {"x\n  * [x] item\ny", 6, "x\n  * [ ] item\ny"},
        {"+ [ ]", 3, "+ [x] "},
    };
    for (const Case& c : cases) {
        const EditingContext context(c.text, TextRange(0, 0));
        const auto edit = toggleCheckbox(c.index, context);
        ASSERT_TRUE(edit) << c.text.toStdString();
        QString text = c.text;
        EXPECT_EQ(text.replace(edit->range.location, edit->range.length, edit->replacement), c.after);
    }
    // The range counts from the start of the text, not of the line: the line starts at 2 and four
    // characters precede the box, which gives 6.
    EXPECT_EQ(checkboxRange(LineHelpers::lineInfo("a\n  - [x] b", 3)), TextRange(6, 3));
    // A letter other than "x" or "X" between the brackets makes no box.
    EXPECT_FALSE(checkboxRange(LineHelpers::lineInfo("- [y] b", 0)));
}
