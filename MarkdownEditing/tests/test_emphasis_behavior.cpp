// Bold and italic toggles with their three removal phases, links and images, heading levels.
#include <gtest/gtest.h>

#include "MarkdownEditing/EmphasisBehavior.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkedText::applied;
using MarkedText::context;

namespace {

// Swaps the default markers, so that a test can tell whether the style is followed or the defaults
// are used.
MarkdownEditingStyle underscoreBold() {
    MarkdownEditingStyle style;
    style.boldMarker = MarkdownEditingStyle::EmphasisMarker::underscore;
    style.italicMarker = MarkdownEditingStyle::EmphasisMarker::asterisk;
    return style;
}

}  // namespace

// Without a selection the toggle works on the word at the caret and leaves it selected; where
// there is no word it inserts an empty pair with the caret inside. Markers are removed whether
// they lie inside the selection or just around it.
TEST(EmphasisBehavior, Toggle) {
    struct Case {
        const char* marked;
        bool bold;
        const char* expected;
    };
    // Runs of asterisks are read by length. Around a bold word italic finds no marker of its own
    // and adds one, while bold takes two of the three asterisks in "***word***" and leaves the
    // italic pair.
    const Case cases[] = {
        {"a wo‸rd b", true, "a **⟨word⟩** b"},
        {"a **wo‸rd** b", true, "a ⟨word⟩ b"},
        {"a  ‸  b", false, "a  _‸_  b"},
        {"a __wo‸rd__ b", true, "a ⟨word⟩ b"},  // the underscores are part of the word
        {"a ⟨**word**⟩ b", true, "a ⟨word⟩ b"},
        {"a __⟨word⟩__ b", true, "a ⟨word⟩ b"},
        {"a **⟨word⟩** b", false, "a **_⟨word⟩_** b"},
        {"a ***⟨word⟩*** b", true, "a *⟨word⟩* b"},
        {"a *⟨word⟩* b", false, "a ⟨word⟩ b"},
        {"a **‸** b", true, "a ‸ b"},  // an empty pair goes again
        {"a **‸** b", false, "a **_‸_** b"},
        {"a _‸_ b", false, "a ‸ b"},
        {"a __‸__ b", true, "a ‸ b"},
        {"don't‸", false, "_⟨don't⟩_"},  // at the end the last unit stands in for the caret
        {"end.‸", true, "**⟨end⟩**."},  // the word before the final unit
        {"x‸", true, "**⟨x⟩**"},
        {"‸", true, "**‸**"},
        {"\U0001F600‸", true, "\U0001F600**‸**"},
        {"caf\u00E9‸ x", false, "_⟨caf\u00E9⟩_ x"},
    };
    for (const Case& c : cases) {
        const EditingContext ctx = context(QString(c.marked));
        EXPECT_EQ(applied(ctx, EmphasisBehavior::toggle(c.bold, ctx)), QString(c.expected))
            << c.marked << (c.bold ? " bold" : " italic");
    }
    // The style's marker is written; the other one is recognised.
    const EditingContext styled = context("a wo‸rd", underscoreBold());
    EXPECT_EQ(applied(styled, EmphasisBehavior::bold(styled)), "a __⟨word⟩__");
    EXPECT_EQ(applied(styled, EmphasisBehavior::italic(styled)), "a *⟨word⟩*");
    // This style writes "__", yet the asterisks already around the selection are removed instead
    // of being wrapped again.
    const EditingContext stars = context("a **⟨word⟩**", underscoreBold());
    EXPECT_EQ(applied(stars, EmphasisBehavior::bold(stars)), "a ⟨word⟩");
}

// The second toggle runs on the text and selection left by the first. The text returns to what it
// was, but the word remains selected where there had been just a caret. An empty pair gives back
// the caret position too.
TEST(EmphasisBehavior, ToggledTwiceRestores) {
    const EditingContext start = context("one tw‸o three");
    const TextEdit on = EmphasisBehavior::bold(start);
    const EditingContext wrapped = MarkedText::after(start, on);
    EXPECT_EQ(MarkedText::mark(wrapped.text, wrapped.selectedRange), "one **⟨two⟩** three");
    EXPECT_EQ(applied(wrapped, EmphasisBehavior::bold(wrapped)), "one ⟨two⟩ three");
    for (bool bold : {true, false}) {
        const EditingContext caret = context("a ‸ b");
        const EditingContext pair = MarkedText::after(caret, EmphasisBehavior::toggle(bold, caret));
        EXPECT_EQ(applied(pair, EmphasisBehavior::toggle(bold, pair)), "a ‸ b") << bold;
    }
}

// Without a selection the caret goes into the brackets, ready for the label. Selected text becomes
// the label itself, and the caret moves on to the destination. An image differs by the leading "!"
// alone.
TEST(EmphasisBehavior, LinksAndImages) {
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"a ‸b", false, "a [‸]()b"},
        {"a ⟨word⟩ b", false, "a [word](‸) b"},
        {"a ‸b", true, "a ![‸]()b"},
        {"a ⟨word⟩ b", true, "a ![word](‸) b"},
    };
    for (const auto& [marked, image, expected] : cases) {
        const EditingContext ctx = context(QString(marked));
        EXPECT_EQ(applied(ctx, EmphasisBehavior::insertLink(ctx, image)), QString(expected))
            << marked;
    }
}

// The level stays between 0 and 6: ten hashes minus one are nine, which becomes six. A hash
// without a space after it counts as a heading and gains the space, and indentation is kept. The
// caret column is not moved along with the text: column 4 in "# Title" is still column 4 in
// "Title". If the line became too short, the caret stops at its end, before the line break.
TEST(EmphasisBehavior, HeadingLevel) {
    const std::tuple<const char*, int, const char*> cases[] = {
        {"Tit‸le", 1, "# T‸itle"},  // the caret keeps its column
        {"###### Ti‸tle", 1, "###### Ti‸tle"},
        {"# Ti‸tle", -1, "Titl‸e"},
        {"Pla‸in", -1, "Pla‸in"},
        {"#Ti‸tle", 1, "## ‸Title"},
        {"  ## Ti‸tle\nnext", 1, "  ### T‸itle\nnext"},
        {"## Title‸", -1, "# Title‸"},
        {"# T‸", -1, "T‸"},
        {"########## x‸", -1, "###### x‸"},
        {"## a\r\nb‸", 1, "## a\r\n#‸ b"},
        {"## ‸a\r\nb", 1, "###‸ a\r\nb"},
    };
    for (const auto& [marked, delta, expected] : cases) {
        const EditingContext ctx = context(QString(marked));
        EXPECT_EQ(applied(ctx, EmphasisBehavior::adjustHeadingLevel(ctx, delta)), QString(expected))
            << marked;
    }
}
