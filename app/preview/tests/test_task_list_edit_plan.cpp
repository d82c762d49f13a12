/*
 * Checks how task-list checkboxes keep their link to the Markdown line they came from. One side
 * writes: given an item index, a wanted state and optionally the item's text, the planner returns
 * the new source, a status and a signature of the changes. The other side stamps boxes with index,
 * file and text, either while Markdown is converted or on finished HTML. Both sides must count
 * items alike, per file and outside fenced code, or a click would change another item. Include
 * markers decide which file owns a line.
 */
#include <gtest/gtest.h>

#include "platform/ui/WebSchemes.h"

#include "app/pipeline/VTTaskListEditPlan.h"

using namespace MultiMarkdown;

namespace {

// Compared character for character below, so attribute order and spacing matter. The closing ">"
// has to stay last: the stamping test cuts it off to append the data attributes.
const QString kInput =
    "<input type=\"checkbox\" class=\"task-list-item-checkbox vt-task-readonly\" "
    "aria-disabled=\"true\" tabindex=\"-1\">";
const QString kChecked =
    "<input type=\"checkbox\" class=\"task-list-item-checkbox vt-task-readonly\" checked "
    "aria-disabled=\"true\" tabindex=\"-1\">";

}  // namespace

TEST(TaskListEditPlan, PlansByIndexTextAndNesting) {
    struct Case {
        QString source;
        // Zero-based over the task items outside fences: in a three-item list index 1 is "b", and
        // 3 is past the end.
        quint64 index;
        bool checked;
        QString expected;  // null: not compared
        qint64 status;
        // With any status but Ready this equals the source.
        QString result;  // the planned text
        // True when the change also reaches a nested item's mark, not merely when nested items
        // exist.
        bool cascade;
    };
    const QString three = "- [ ] a\n- [ ] b\n- [ ] c\n";
    // An upper-case "[X]" asked to be checked is still rewritten to "[x]" and counts as Ready,
    // while "[x]" gives Unchanged.
    const QList<Case> cases = {
        {three, 1, true, "b", VTTaskListEditStatusReady, "- [ ] a\n- [x] b\n- [ ] c\n", false},
        {three, 2, true, "other", VTTaskListEditStatusTextMismatch, three, false},
        {three, 3, true, QString(), VTTaskListEditStatusNotFound, three, false},
        {"- [X] a", 0, true, QString(), VTTaskListEditStatusReady, "- [x] a", false},
        {"- [x] a", 0, true, QString(), VTTaskListEditStatusUnchanged, "- [x] a", false},
        // Nested items follow their parent, also after a blank line; a list item at the
        // parent's indent ends them even when it is no task.
        {"- [ ] p\n  - [ ] c1\n\n  - [x] c2\n- q\n  - [ ] d\n", 0, true, QString(),
         VTTaskListEditStatusReady, "- [x] p\n  - [x] c1\n\n  - [x] c2\n- q\n  - [ ] d\n", true},
        // Unchecking a parent whose children are open already touches the parent only.
        {"- [x] p\n  - [ ] c\n", 0, false, QString(), VTTaskListEditStatusReady,
         "- [ ] p\n  - [ ] c\n", false},
        // Fenced code neither counts nor changes; numbered and quoted items count.
        {"```\n- [ ] no\n```\n1. [ ] one\n> - [ ] two\n", 1, true, "two",
         VTTaskListEditStatusReady, "```\n- [ ] no\n```\n1. [ ] one\n> - [x] two\n", false},
        // Any fence line flips the state: "```" closes a "~~~" fence.
        {"~~~\n- [ ] no\n```\n- [ ] out\n~~~\n- [ ] in", 0, true, "out", VTTaskListEditStatusReady,
         "~~~\n- [ ] no\n```\n- [x] out\n~~~\n- [ ] in", false},
        {"~~~\n- [ ] no\n```\n- [ ] out\n~~~\n- [ ] in", 1, true, QString(), VTTaskListEditStatusNotFound,
         "~~~\n- [ ] no\n```\n- [ ] out\n~~~\n- [ ] in", false},
        {"- [ ]<!--VTSPACE-->spaced\r\n- [ ] b", 0, true, "spaced", VTTaskListEditStatusReady,
         "- [x]<!--VTSPACE-->spaced\r\n- [ ] b", false},
        {"", 0, true, QString(), VTTaskListEditStatusNotFound, "", false},
    };
    for (const Case& c : cases) {
        const VTTaskListEditPlan plan = taskListEditPlanForSource(c.source, c.index, c.checked, c.expected);
        EXPECT_EQ(plan.status, c.status) << c.source.toStdString();
        EXPECT_EQ(plan.source, c.result) << c.source.toStdString();
        EXPECT_EQ(plan.needsCascadeConfirmation, c.cascade) << c.source.toStdString();
        // The signature is empty exactly when there is nothing to apply, so every Ready row must
        // have one.
        EXPECT_EQ(plan.changeSignature.isEmpty(), c.status != VTTaskListEditStatusReady);
    }
    // A null source gives NotFound like an empty one. The comparison with "" holds for a null
    // QString too, so it does not tell the two apart.
    const VTTaskListEditPlan none = taskListEditPlanForSource(QString(), 0, true);
    EXPECT_EQ(none.status, VTTaskListEditStatusNotFound);
    EXPECT_EQ(none.source, "");
}

TEST(TaskListEditPlan, SignatureListsEveryChangedMarkInOrder) {
    // The parent's mark at offset 10, the child's at 30.
    const QString source = "1234567\n- [ ] p\n" + QString(12, u' ') + "- [ ] c";
    // Guards the numbers in the signature: 8 characters for the first line plus "- " give 10; the
    // second line ends at 16, and 12 spaces plus "- " give 30.
    ASSERT_EQ(source.indexOf("[ ]"), 10);
    ASSERT_EQ(source.lastIndexOf("[ ]"), 30);
    const VTTaskListEditPlan plan = taskListEditPlanForSource(source, 0, true, "p");
    EXPECT_EQ(plan.status, VTTaskListEditStatusReady);
    // Each entry is offset, length, old mark and new mark, joined by "|". Old and new marks are
    // both three characters, so a change does not shift the offsets after it.
    EXPECT_EQ(plan.changeSignature, "10,3,[ ],[x]|30,3,[ ],[x]");
    EXPECT_TRUE(plan.needsCascadeConfirmation);
}

namespace {
// A box names its file as the page is served it: by a name that says nothing of its folders,
// which the write-back turns back into the file.
QString served(const QString& path) {
    // The expectations here are not fatal: a failed round trip is reported and the name still goes
    // to the caller's comparison.
    const QString name = platform::servedPathOfFile(path);
    EXPECT_FALSE(name.contains(QLatin1String("/d/"))) << name.toStdString();
    EXPECT_EQ(platform::realPathOfServed(name), path);
    return name;
}
}  // namespace

TEST(TaskListEditPlan, ConversionStampsWithTheOwnerOnly) {
    // A null owner leaves the plain tag without any data attributes.
    EXPECT_EQ(convertGithubCheckboxes("- [x] a", QString()), "- " + kChecked + " a");
    EXPECT_EQ(convertGithubCheckboxes("* [ ] b", QString()), "* " + kInput + " b");
    const QString stamped = convertGithubCheckboxes(
        "- [ ] one\n```\n- [ ] code\n```\n"
        "<!-- vantry: include [inc.md]{/d/inc.md} -->\n- [x] inner\n"
        "<!-- vantry: end include [inc.md] -->\n- [ ] two",
        "/d/main.md");
    const QStringList lines = stamped.split('\n');
    // Conversion keeps one output line per input line, marker lines included, so the fixed
    // positions used below are valid.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "- " + kInput.left(kInput.size() - 1) +
                            " data-vt-task-index=\"0\" data-vt-task-file=\"" + served("/d/main.md") + "\" "
                            "data-vt-task-text=\"one\"> one");
    EXPECT_EQ(lines[2], "- [ ] code");
    EXPECT_TRUE(lines[5].contains("data-vt-task-index=\"0\" data-vt-task-file=\"" + served("/d/inc.md") + "\""));
    EXPECT_TRUE(lines[5].contains(" checked "));
    // The count of main.md resumes after the include: "one" was 0, the fenced item and the
    // included one do not count, so "two" is 1.
    EXPECT_TRUE(lines[7].contains("data-vt-task-index=\"1\" data-vt-task-file=\"" + served("/d/main.md") + "\""));
    EXPECT_EQ(convertGithubCheckboxes("", "/d/x.md"), "");
}

TEST(TaskListEditPlan, PageStampsPerFileAndOnlyWhenCountsAgree) {
    const QHash<QString, QString> sources = {
        {"/d/main.md", "- [ ] a\"&<b>\n- [x] two"},
        {"/d/inc.md", "- [ ] only"},
        {"/d/off.md", "- [ ] one item"},
    };
    auto source = [&](const QString& path) { return sources.value(path); };
    // The box inside <pre> must not count. Main.md has two items and two other boxes here; a third
    // would make the counts differ and leave both unstamped.
    const QString page =
        "<ul><li><input type=\"checkbox\" disabled> a</li>"
        "<pre><input type=\"checkbox\"></pre>"
        "<!-- vantry: include [inc.md]{/d/inc.md} -->"
        "<li><INPUT TYPE=checkbox/></li>"
        "<!-- vantry: end include [inc.md] -->"
        "<!-- vantry: include [off.md]{/d/off.md} -->"
        "<li><input type=checkbox><input type=checkbox></li>"
        "<!-- vantry: end include [off.md] -->"
        "<li><input type=\"text\" value=\"x\"><input type=\"checkbox\" checked> two</li></ul>";
    const QString out = htmlByStampingTaskCheckboxes(page, "/d/main.md", source);
    // The text comes from the source, not from the page's " a". Quote, ampersand and "<" are
    // escaped for the attribute, ">" is not.
    EXPECT_TRUE(out.contains("<input type=\"checkbox\" disabled data-vt-task-index=\"0\" "
                             "data-vt-task-file=\"" + served("/d/main.md") + "\" "
                             "data-vt-task-text=\"a&quot;&amp;&lt;b>\">"));
    EXPECT_TRUE(out.contains("<pre><input type=\"checkbox\"></pre>"));
    // Tag and attribute names match in any case and without quotes; the stamp goes right before
    // ">", so after the slash.
    EXPECT_TRUE(out.contains("<INPUT TYPE=checkbox/ data-vt-task-index=\"0\" "
                             "data-vt-task-file=\"" + served("/d/inc.md") + "\" data-vt-task-text=\"only\">"));
    // One box more than the file has items: none of that file's boxes is stamped.
    EXPECT_TRUE(out.contains("<li><input type=checkbox><input type=checkbox></li>"));
    EXPECT_TRUE(out.contains("<input type=\"checkbox\" checked data-vt-task-index=\"1\" "
                             "data-vt-task-file=\"" + served("/d/main.md") + "\" data-vt-task-text=\"two\">"));
    EXPECT_TRUE(out.contains("<input type=\"text\" value=\"x\">"));
    // Already stamped boxes stay as they are.
    EXPECT_EQ(htmlByStampingTaskCheckboxes(out, "/d/main.md", source), out);
    // Without a source lookup the page comes back unchanged.
    EXPECT_EQ(htmlByStampingTaskCheckboxes(page, "/d/main.md", nullptr), page);
}

TEST(TaskListEditPlan, SplitterCutsTheAssembledMarkdownByFile) {
    const QString assembled =
        "top\r\n\n<!-- vantry: include [a.md]{/d/sub/../a.md} -->\n\nin a\n"
        "```\n<!-- vantry: end include [a.md] -->\n```\n"
        "<!-- vantry: end include [a.md] -->\n\nback\n"
        "<!-- vantry: end include [x] -->\nstill main";
    const QHash<QString, QString> files = taskListSourcesByPathInMarkdown(assembled, "/d/main.md");
    // The path in the marker is normalised, "/d/sub/../a.md" to "/d/a.md", and the unmatched end
    // marker for [x] adds no entry.
    ASSERT_EQ(files.size(), 2);
    // The end marker inside the fence is plain text and does not close the include.
    EXPECT_EQ(files.value("/d/a.md"),
              "\nin a\n```\n<!-- vantry: end include [a.md] -->\n```");
    // The pieces before and after the include are joined, "\r\n" becomes "\n", and the marker
    // lines outside fences are dropped.
    EXPECT_EQ(files.value("/d/main.md"), "top\n\n\nback\nstill main");
    EXPECT_TRUE(taskListSourcesByPathInMarkdown(QString(), "/d/m.md").isEmpty());
    EXPECT_EQ(taskListRemaindersInSource("- [ ] a\n```\n- [ ] b\n```\n3. [x]   c"),
              QStringList({"a", "c"}));
}
