// Tab and Shift-Tab: shifting lines by the indentation unit, quote levels, list items and
// their continuation lines, inserting a unit at the caret.
#include <gtest/gtest.h>

#include "MarkdownEditing/IndentBehavior.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkedText::applied;
using MarkedText::context;
using IndentMode = MarkdownEditingStyle::IndentMode;

namespace {

MarkdownEditingStyle styleWith(IndentMode mode) {
    MarkdownEditingStyle style;
    style.indentMode = mode;
    return style;
}

// Tab and Shift-Tab through the routing rule; indentLines calls the line shift directly.
enum class Key { tab, shiftTab, indentLines };

struct Case {
    const char* marked;
    IndentMode mode;
    Key key;
    bool tabIndentsListItems;
    const char* expected;
};

}  // namespace

TEST(IndentBehavior, TabAndShiftTab) {
    const IndentMode detect = IndentMode::detectFromDocument();
    const IndentMode tabs = IndentMode::tabs();
    const IndentMode two = IndentMode::spaces(2);
    const IndentMode four = IndentMode::spaces(4);
    const Case cases[] = {
        // Tab at the caret inserts the unit (a tab when no indented list item is near).
        {"pla‸in", detect, Key::tab, true, "pla\t‸in"},
        {"- a\n  - b\nx‸", detect, Key::tab, false, "- a\n  - b\nx  ‸"},
        {"x‸", IndentMode::spaces(0), Key::tab, false, "x ‸"},
        // A selection shifts every line after its indentation and still spans the lines'
        // text; one that starts at a line start moves on with the inserted unit.
        {"x⟨a\n  b\nc⟩", four, Key::tab, false, "    x⟨a\n      b\n    c⟩"},
        {"⟨a\nb\n⟩c", two, Key::tab, false, "  ⟨a\n  b\n⟩c"},
        // Outdent rules.
        {"\t\tx‸", tabs, Key::shiftTab, false, "\tx‸"},
        {"      x‸", tabs, Key::shiftTab, false, "  x‸"},
        {"  x‸", four, Key::shiftTab, false, "x‸"},
        {"\tx‸", four, Key::shiftTab, false, "x‸"},
        {"x‸", four, Key::shiftTab, false, "∅"},
        {"⟨a\n  b⟩", two, Key::shiftTab, false, "⟨a\nb⟩"},
        // Quote lines gain or lose one level.
        {"> q‸", four, Key::indentLines, false, "> > q‸"},
        {"> q‸", four, Key::tab, false, "> q    ‸"},
        {"> > q‸", four, Key::shiftTab, false, "> q‸"},
        {">q‸", four, Key::shiftTab, false, "q‸"},
        {"> - item‸", four, Key::indentLines, true, "> > - item‸"},
        // List items with tabIndentsListItems.
        {"- it‸em", two, Key::tab, true, "  - it‸em"},
        {"- item\n  more‸", two, Key::tab, true, "- item\n    more‸"},
        {"- item\n\n  more‸", two, Key::tab, true, "- item\n\n  more  ‸"},
        {"‸- item", two, Key::tab, true, "  ‸- item"},
        {"‸  - item", two, Key::shiftTab, true, "‸- item"},
        {"  - it‸em", two, Key::shiftTab, true, "- it‸em"},
        {"- it‸em", two, Key::tab, false, "- it  ‸em"},
        // An outdent never puts the caret before its line.
        {"a\n    ‸  b", IndentMode::spaces(6), Key::shiftTab, false, "a\n‸b"},
        {"a\n  ‸  b", four, Key::shiftTab, false, "a\n‸b"},
        // The caret on the empty last line.
        {"a\n‸", two, Key::shiftTab, false, "∅"},
        // Lines that do not change keep their line breaks.
        {"  a\r\n  ‸b", two, Key::shiftTab, false, "  a\r\n‸b"},
    };
    for (const Case& c : cases) {
        const EditingContext ctx = context(QString(c.marked), styleWith(c.mode));
        const auto edit = c.key == Key::indentLines
                              ? IndentBehavior::shiftLines(ctx, false)
                              : IndentBehavior::edit(ctx, c.key == Key::shiftTab,
                                                     c.tabIndentsListItems);
        EXPECT_EQ(applied(ctx, edit), QString(c.expected))
            << c.marked;
    }
}

TEST(IndentBehavior, ShiftLinesOnTheEmptyLastLine) {
    const EditingContext ctx = context("a\n‸", styleWith(IndentMode::spaces(2)));
    EXPECT_EQ(applied(ctx, IndentBehavior::shiftLines(ctx, false)), "a\n  ‸");
    EXPECT_EQ(applied(ctx, IndentBehavior::shiftLines(ctx, true)), "∅");
}

TEST(IndentBehavior, ListItemTest) {
    const std::pair<const char*, bool> cases[] = {
        {"- a‸", true},          {"- a\n  b‸", true},      {"- a\n  b\n    c‸", true},
        {"- a\n\n  b‸", false},  {"- a\nb‸", false},       {"  b‸", false},
        {"- a\n  > b‸", false},  {"1. a\n\tb‸", true},     {"x\n  b‸", false},
    };
    for (const auto& [marked, expected] : cases)
        EXPECT_EQ(IndentBehavior::isInListItem(context(QString(marked))), expected) << marked;
}
