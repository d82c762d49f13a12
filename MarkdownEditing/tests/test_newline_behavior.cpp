// Return in Markdown: list, task and quote continuation, empty-item clean-up, empty headings,
// table rows, code fences and indentation; Command-Return and the blank line above.
#include <gtest/gtest.h>

#include "MarkdownEditing/NewlineBehavior.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkedText::applied;
using MarkedText::context;
using NewlineBehavior::Options;

namespace {

const Options kAll{true, true, true, true, true, true};
const Options kNoCleanup{true, true, false, true, true, true};
const Options kNone{};

struct Case {
    const char* marked;
    Options options;
    const char* expected;  // "∅": no edit
};

}  // namespace

TEST(NewlineBehavior, ReturnRules) {
    const Case cases[] = {
        // Lists and tasks continue with the next marker after the caret.
        {"- item‸", kAll, "- item\n- ‸"},
        {"9) x‸", kAll, "9) x\n10) ‸"},
        {"0. x‸", kAll, "0. x\n1. ‸"},
        {"- [x] done‸", kAll, "- [x] done\n- [ ] ‸"},
        {"+ a‸", kAll, "+ a\n+ ‸"},
        {"\t- a‸", kAll, "\t- a\n\t- ‸"},
        {"- alpha‸ beta", kAll, "- alpha\n- ‸ beta"},
        {"1.‸", kNoCleanup, "1.\n2. ‸"},
        {"9223372036854775807. x‸", kAll, "9223372036854775807. x\n9223372036854775808. ‸"},
        {"-‸ item", kAll, "∅"},  // inside the marker: a plain line break
        {"  ‸- item", kAll, "∅"},
        // Empty items and quote lines are cleared, the caret staying on the line.
        {"- ‸", kAll, "‸\n"},
        {"a\n- ‸\nb", kAll, "a\n‸\nb"},
        {"-‸ ", kAll, "‸\n"},
        {"> ‸", kAll, "‸\n"},
        // Quotes repeat their prefix.
        {"> quote‸", kAll, "> quote\n> ‸"},
        {"> > deep‸", kAll, "> > deep\n> > ‸"},
        {"  > ‸quote", kAll, "  > \n  > ‸quote"},
        {"  >‸ quote", kAll, "∅"},
        // Headings: an empty one is cleared, one with text gets a plain break.
        {"## ‸", kAll, "‸\n"},
        {"## Title‸", kAll, "∅"},
        {"  ## Title‸", kAll, "  ## Title\n  ‸"},
        // Code fences: an opening fence gets its closing fence.
        {"```js‸", kAll, "```js\n‸\n```"},
        {"  ~~~‸\nx", kAll, "  ~~~\n  ‸\n  ~~~\nx"},
        {"```js\ncode\n```‸", kAll, "∅"},
        {"``‸`js", kAll, "∅"},
        {"```\na\n```\n```py‸", kAll, "```\na\n```\n```py\n‸\n```"},
        // Tables: a new row with the columns of the one above.
        {"| a | b |\n|---|:---:|\n| 1 | 22 |‸", kAll,
         "| a | b |\n|---|:---:|\n| 1 | 22 |\n|‸   |    |"},
        {"a | b\n--- | ---\n1 | 2‸", kAll, "a | b\n--- | ---\n1 | 2\n‸  |  "},
        {"| a | b |\n|---|---|\n| 1 |‸", kAll, "| a | b |\n|---|---|\n| 1 |\n|‸ | |"},
        {"| a | b |\n|:-:|:-:|\n| 1 | 2 |‸", kAll, "∅"},
        {"| a | b |\n| 1 | 2 |‸", kAll, "∅"},
        {"| a |\n|---|\n| 1 |‸", kAll, "∅"},
        {"| a | b |\n|---|---|‸", kAll, "∅"},
        // Indentation is kept; a line of spaces loses them.
        {"    code‸", kAll, "    code\n    ‸"},
        {"    ‸", kAll, "‸"},
        {"plain‸", kAll, "∅"},
        // Each rule needs its option.
        {"- item‸", kNone, "∅"},
        {"> q‸", kNone, "∅"},
        {"```‸", kNone, "∅"},
        {"    code‸", kNone, "∅"},
        // Other line breaks.
        {"- a‸\r\nb", kAll, "- a\n- ‸\r\nb"},
        {"- a‸\rb", kAll, "- a\n- ‸\rb"},
        {"- ‸\r\nb", kAll, "‸\r\nb"},  // the line keeps its own break
    };
    for (const Case& c : cases) {
        const EditingContext ctx = context(QString(c.marked));
        EXPECT_EQ(applied(ctx, NewlineBehavior::edit(ctx, c.options)), QString(c.expected))
            << c.marked;
    }
}

TEST(NewlineBehavior, OptionsSwitchRulesSeparately) {
    Options cleanupOnly;
    cleanupOnly.emptyItemCleanup = true;
    const EditingContext empty = context("- ‸");
    EXPECT_EQ(applied(empty, NewlineBehavior::edit(empty, cleanupOnly)), "‸\n");
    const EditingContext item = context("- a‸");
    EXPECT_EQ(applied(item, NewlineBehavior::edit(item, cleanupOnly)), "∅");
    Options quotes;
    quotes.blockquoteContinuation = true;
    const EditingContext quote = context("> ‸");
    EXPECT_EQ(applied(quote, NewlineBehavior::edit(quote, quotes)), "> \n> ‸");
    // The selection's length plays no part: the text stays selected in place.
    const EditingContext selected = context("- ⟨ab⟩c");
    EXPECT_EQ(applied(selected, NewlineBehavior::edit(selected, kAll)), "- \n- ‸abc");
}

TEST(NewlineBehavior, CommandReturnNeverSplitsTheLine) {
    const Case cases[] = {
        {"‸- item", kAll, "- item\n- ‸"},
        {"- it‸em\nnext", kAll, "- item\n- ‸\nnext"},
        {"pla‸in text", kAll, "plain text\n‸"},
        {"a‸\r\nb", kAll, "a\n‸\r\nb"},
        {"‸", kAll, "\n‸"},
    };
    for (const Case& c : cases) {
        const EditingContext ctx = context(QString(c.marked));
        EXPECT_EQ(applied(ctx, NewlineBehavior::commandReturn(ctx, c.options)), QString(c.expected))
            << c.marked;
    }
}

TEST(NewlineBehavior, LineBreakBeforeParagraph) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\nb‸c", "a\n‸\nbc"},
        {"a‸b", "\n‸ab"},
        {"\nb‸", "\n‸\nb"},  // the paragraph starts at 1: the break goes in front
        {"a\r\nb‸", "a\r\n‸\nb"},
        {"", "\n‸"},
    };
    for (const auto& [marked, expected] : cases) {
        const EditingContext ctx = context(QString(marked));
        EXPECT_EQ(applied(ctx, NewlineBehavior::lineBreakBeforeParagraph(ctx)), QString(expected))
            << marked;
    }
}
