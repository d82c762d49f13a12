// Typing pair characters: closing partners, stepping over, wraps, wiki links, the space rule,
// Backspace over an empty pair.
#include <gtest/gtest.h>

#include "MarkdownEditing/CharacterPairing.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;
using CharacterPairing::Options;
using MarkedText::applied;
using MarkedText::context;

namespace {

// Each row marks a text, types into it and compares the marked result. The sign ‸ is a caret, ⟨ ⟩
// enclose a selection and ∅ means that no edit came back. The context is built from the marked
// text, the pairing code answers with an optional edit, and applied turns that back into marked
// text. The option sets show that the same key gives different results under different switches.
const Options kAll(true, true, true, true, true, true);
const Options kStandard(true, false, false, false, false, false);
// The first flag turns on the standard pairs and the second the braces; neither implies the other.
const Options kBracesOnly(false, true, false, false, false, false);

// The typed text is a string because some rows type nothing, two characters, or a character with a
// combining accent.
struct Case {
    const char* marked;
    QString typed;
    Options options;
    const char* expected;
};

}  // namespace

// After a closing bracket a round or square bracket still pairs, but a quote does not. Typing a
// space in an empty pair drops the closing partner, so (‸) becomes an opening bracket, a space and
// the caret. A fence around a selection that starts in mid-line gets a line break before it. The
// break already following the selection ends the closing fence line, and one is added at the end
// of the text; the caret lands after it.
TEST(CharacterPairing, Typing) {
    const Case cases[] = {
        // Pairs open at word boundaries only.
        {"‸", "(", kStandard, "(‸)"},
        {"a ‸ b", "\"", kStandard, "a \"‸\" b"},
        {"‸word", "(", kStandard, "∅"},
        {"word‸", "(", kStandard, "∅"},
        {"don‸", "'", kStandard, "∅"},
        {"[label]‸", "(", kStandard, "[label](‸)"},
        {"[label]‸ x", "[", kStandard, "[label][‸] x"},
        {"[label]‸", "\"", kStandard, "∅"},
        {"line\n‸", "`", kStandard, "line\n`‸`"},
        {"a\u2028‸", "*", kStandard, "a\u2028*‸*"},
        {"\U0001F600‸", "(", kStandard, "∅"},   // a surrogate half before the caret
        {"‸\U0001F600", "(", kStandard, "∅"},
        // Stepping over a closing character that is already there.
        {"(a‸)", ")", kStandard, "(a)‸"},
        {"\"a‸\"", "\"", kStandard, "\"a\"‸"},
        {"*a‸*", "*", kStandard, "*a*‸"},
        {"{a‸}", "}", kStandard, "∅"},
        {"{a‸}", "}", kAll, "{a}‸"},
        // Braces only with their switch; with standard pairs off only braces pair.
        {"‸", "{", kStandard, "∅"},
        {"‸", "{", kBracesOnly, "{‸}"},
        {"‸", "(", kBracesOnly, "∅"},
        {"(a‸)", ")", kBracesOnly, "∅"},
        // The space rule.
        {"(‸)", " ", kStandard, "( ‸"},
        {"*‸*", " ", kStandard, "* ‸"},
        {"a‸b", " ", kStandard, "∅"},
        {"(‸)", " ", kBracesOnly, "∅"},
        // Wraps keep the inner text selected.
        {"a ⟨word⟩ b", "=", kAll, "a ==⟨word⟩== b"},
        {"a ⟨word⟩ b", "~", kAll, "a ~~⟨word⟩~~ b"},
        {"a ‸ b", "=", kAll, "∅"},
        {"⟨word⟩", "=", kStandard, "∅"},
        {"x⟨word⟩y", "(", kStandard, "x(⟨word⟩)y"},
        {"⟨word⟩", "[", kAll, "[⟨word⟩]"},
        // Wiki links.
        {"[‸]", "[", kAll, "[[‸]]"},
        {"[‸", "[", kAll, "[[‸]]"},
        {"x[‸y", "[", kAll, "x[[‸]]y"},
        {"[‸]", "[", kStandard, "∅"},  // "[" before "]" is no boundary
        // Fenced code around a selection of several lines.
        {"a ⟨one\ntwo⟩\nb", "`", kAll, "a \n```\none\ntwo\n```\n‸b"},
        {"⟨one\ntwo⟩", "`", kAll, "```\none\ntwo\n```\n‸"},
        {"x\n⟨one\r\ntwo\r\n⟩y", "`", kAll, "x\n```\none\r\ntwo\r\n```\n‸y"},
        {"⟨one\ntwo⟩\r\n", "`", kAll, "```\none\ntwo\n```\r\n‸"},
        {"a ⟨one⟩ b", "`", kAll, "a `⟨one⟩` b"},
        {"a ⟨one\ntwo⟩", "`", kBracesOnly, "∅"},
        // Not one character.
        {"‸", "((", kAll, "∅"},
        {"‸", "", kAll, "∅"},
        {"‸", "(\u0301", kAll, "∅"},
    };
    for (const Case& c : cases) {
        const EditingContext ctx = context(QString(c.marked));
        EXPECT_EQ(applied(ctx, CharacterPairing::edit(c.typed, ctx, c.options)),
                  QString(c.expected))
            << c.marked << " + " << c.typed.toStdString();
    }
}

// Both characters go only when the caret stands directly between an opening character and its own
// partner. A selection, a mismatched partner or a caret outside the pair gives no edit.
TEST(CharacterPairing, BackspaceOverAnEmptyPair) {
    const std::pair<const char*, const char*> cases[] = {
        {"[‸]", "‸"},   {"a(‸)b", "a‸b"}, {"`‸`", "‸"}, {"(‸]", "∅"},
        {"⟨()⟩", "∅"},  {"‸()", "∅"},     {"()‸", "∅"}, {"{‸}", "∅"},
    };
    for (const auto& [marked, expected] : cases) {
        const EditingContext ctx = context(QString(marked));
        EXPECT_EQ(applied(ctx, CharacterPairing::deletePairEdit(ctx, true, false)),
                  QString(expected))
            << marked;
    }
    // The two switches are standard pairs, then braces. The same text is tried with each one
    // alone, and just the brace switch removes the pair.
    const EditingContext brace = context("{‸}");
    EXPECT_EQ(applied(brace, CharacterPairing::deletePairEdit(brace, false, true)), "‸");
    EXPECT_EQ(applied(brace, CharacterPairing::deletePairEdit(brace, true, false)), "∅");
}

TEST(CharacterPairing, PairTableOrder) {
    QString openings;
    // The openings are gathered in table order, so moving a row fails the comparison below. Braces
    // are not in the table.
    for (const auto& [open, close] : CharacterPairing::pairTable()) openings += QChar(open);
    EXPECT_EQ(openings, "\"'([`<*_");
    EXPECT_EQ(CharacterPairing::closingCharacter(u'<', true, false), u'>');
    // The brace has no partner while its own switch is off, even with the standard pairs on.
    EXPECT_FALSE(CharacterPairing::closingCharacter(u'{', true, false));
    EXPECT_TRUE(CharacterPairing::isClosingCharacter(u'}', false, true));
    // An opening character is not a closing one, even with both switches on.
    EXPECT_FALSE(CharacterPairing::isClosingCharacter(u'(', true, true));
}
