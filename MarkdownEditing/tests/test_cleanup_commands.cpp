// Clean-ups of lists, paragraphs, tables and typography, alone and all together; fenced code
// is copied unchanged.
#include <gtest/gtest.h>

#include "MarkdownEditing/CleanupCommands.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkedText::applied;
using MarkedText::context;

namespace {

using Command = std::optional<TextEdit> (*)(const EditingContext&);

// Each clean-up is a function from a context to an optional edit, and check runs it over marked
// texts and compares the marked result. With a caret-free, unselected text the whole of it is
// cleaned and ends up selected; with a selection, the text outside stays as it was. The sign ∅
// means no edit, which is also the answer when the text is already in order.
struct Case {
    const char* marked;
    const char* expected;
};

// All commands report from the same line, so the name in the message tells which one failed.
void check(Command command, const char* name, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const EditingContext ctx = context(QString(c.marked));
        EXPECT_EQ(applied(ctx, command(ctx)), QString(c.expected)) << name << ": " << c.marked;
    }
}

}  // namespace

// Numbering follows from a marker needing repair: 1 and 3 stay, since both markers are normal, but
// 01 and 01 become 1 and 2. The twenty-digit number does not fit in 64 bits; it stays as written
// while the next line is still cleaned.
TEST(CleanupCommands, Lists) {
    check(CleanupCommands::cleanupLists, "lists",
          {
              {"-\titem", "⟨- item⟩"},
              {"- [X] done", "⟨- [x] done⟩"},
              {"-   [ ] task", "⟨- [ ] task⟩"},
              {"01. a\n01. b", "⟨1. a\n2. b⟩"},
              {"1. a\n3. b", "∅"},  // markers already normal: numbering is not touched
              {"-  two spaces", "∅"},
              {"x\n⟨-\ta\n-\tb⟩\ny", "x\n⟨- a\n- b⟩\ny"},
              {"3. a\n3.\tb", "∅"},  // a tab after the number is no list item
              {"99999999999999999999. a\n-\tb", "⟨99999999999999999999. a\n- b⟩"},
              {"```\n-\tcode\n```\n-\tb", "⟨```\n-\tcode\n```\n- b⟩"},
              {"-\ta\r\n-\tb\r\n", "⟨- a\r\n- b\r\n⟩"},
              {"-\ta\n3. x\n3. y", "⟨- a\n1. x\n2. y⟩"},  // every list counts from 1
          });
}

// Adjacent plain lines are trimmed and joined with one space, and a run of blank lines, spaces and
// tabs included, shrinks to one. Lists, quotes, table rows and headings are not joined with their
// neighbours. Remaining CR LF breaks keep their form.
TEST(CleanupCommands, Paragraphs) {
    check(CleanupCommands::cleanupParagraphs, "paragraphs",
          {
              {"one\n  two  \nthree", "⟨one two three⟩"},
              {"a\n\n\n\nb", "⟨a\n\nb⟩"},
              {"a\n   \n\t\nb", "⟨a\n\nb⟩"},
              {"- a\n- b\n> q\n> r\n| x | y |\nz", "∅"},
              {"# Title\ntext\nmore", "⟨# Title\ntext more⟩"},
              {"text\n## Sub\nmore", "∅"},
              {"p\nq\n```\nline one\nline two\n\n\n```\nr\ns",
               "⟨p q\n```\nline one\nline two\n\n\n```\nr s⟩"},
              {"a\r\nb\r\n\r\n\r\nc", "⟨a b\r\n\r\nc⟩"},
              {"one\ntwo", "⟨one two⟩"},
              {"one two", "∅"},
          });
}

// A column is as wide as its longest cell, but its delimiter keeps at least three dashes. The
// minimum is therefore 3 without colons, 4 with one and 5 with two, which is why the centred
// column holding x is 5 wide.
TEST(CleanupCommands, Tables) {
    check(CleanupCommands::cleanupTables, "tables",
          {
              {"|a|b|\n|-|:-:|\n|long|x|", "⟨| a    |   b   |\n| ---- | :---: |\n| long |   x   |⟩"},
              {"|a|b|\n|:-|-:|\n|1|2|", "⟨| a    |    b |\n| :--- | ---: |\n| 1    |    2 |⟩"},
              // Each table keeps its own widths and its indentation.
              {"|a|b|\n|-|-|\n\n  |long cell|x|\n  |---|---|",
               "⟨| a   | b   |\n| --- | --- |\n\n  | long cell | x   |\n  | --------- | --- |⟩"},
              {"a sentence | with a pipe", "∅"},
              {"a | b\nc | d", "∅"},  // no delimiter row: no table
              {"```\n|a|b|\n|-|-|\n```", "∅"},
              {"|a|b|\r\n|-|-|\r\n", "⟨| a   | b   |\r\n| --- | --- |\r\n⟩"},
          });
}

// Replacements can lengthen the text: an ellipsis becomes three dots, so the selection grows with
// it.
TEST(CleanupCommands, SmartTypography) {
    check(CleanupCommands::cleanupSmartTypography, "typography",
          {
              {"\u201Cquote\u201D \u2018s\u2019 a\u2014b c\u2013d e\u2026 f\u00A0g",
               "⟨\"quote\" 's' a--b c-d e... f g⟩"},
              {"plain \"text\"", "∅"},
              {"x \u201C⟨a \u2026⟩", "x \u201C⟨a ...⟩"},
              {"```\n\u201Ccode\u201D\n```\n\u2026", "⟨```\n\u201Ccode\u201D\n```\n...⟩"},
              {"```\n\u2026\n```", "∅"},
          });
}

// In the third row the list marker is repaired, two and three are joined without being drawn into
// the list item, the extra blank line goes, and the table is widened to 3.
TEST(CleanupCommands, Full) {
    check(CleanupCommands::cleanupFull, "full",
          {
              {"# Title\n\n- x\n- y\n\n1. a\n2. b\n\n| a   | b   |\n| --- | --- |\n\ntext", "∅"},
              {"\u201Cx\u201D", "⟨\"x\"⟩"},
              {"-\tone\ntwo\nthree\n\n\n|a|b|\n|-|-|",
               "⟨- one\ntwo three\n\n| a   | b   |\n| --- | --- |⟩"},
              {"keep\n⟨a\nb⟩\nkeep", "keep\n⟨a b⟩\nkeep"},
          });
    // The edit replaces the whole text.
    const EditingContext ctx = context("keep\n⟨a\nb⟩\nkeep");
    const auto edit = CleanupCommands::cleanupFull(ctx);
    // The edit is optional, so it must be present before its range is read.
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->range, TextRange(0, ctx.text.size()));
}
