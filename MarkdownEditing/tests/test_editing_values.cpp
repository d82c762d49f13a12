// Editing values: edits, contexts, safe character access, colour components and the style.
#include <gtest/gtest.h>

#include "MarkdownEditing/ColorComponents.h"
#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/MarkdownEditingStyle.h"
#include "MarkdownEditing/SafeCharacters.h"
#include "MarkdownEditing/TextEdit.h"
#include "Printers.h"

using namespace MarkdownEditing;
using Style = MarkdownEditingStyle;

// The optional third argument is an offset into the inserted text, not a position in the document:
// 4 + 1 = 5. Without it the caret follows the text, at 4 + 2 = 6.
TEST(TextEdit, InsertionPutsTheCaretAfterTheTextOrAtTheOffset) {
    EXPECT_EQ(TextEdit::insertion("ab", 4),
              TextEdit(TextRange(4, 0), "ab", TextRange(6, 0)));
    EXPECT_EQ(TextEdit::insertion("ab", 4, 1).selectedRange, TextRange(5, 0));
    EXPECT_EQ(TextEdit::moveCaret(7), TextEdit(TextRange(7, 0), QString(), TextRange(7, 0)));
    EXPECT_TRUE(TextEdit::moveCaret(7).isSelectionOnly());
    EXPECT_FALSE(TextEdit::insertion("x", 0).isSelectionOnly());
    // An empty replacement is not enough to count as selection only. This edit deletes two units,
    // so its range has to be looked at too.
    EXPECT_FALSE(TextEdit(TextRange(1, 2), QString(), TextRange(1, 0)).isSelectionOnly());
}

// A selection that reaches outside the text is not cut down to the part that fits: (3, 10) in five
// units gives an empty string, not "de". The same goes for a negative location and for NotFound.
TEST(EditingContext, SelectedTextIsEmptyOutsideTheText) {
    struct Case {
        TextRange selection;
        QString expected;
    };
    const Case cases[] = {
        {{1, 3}, "bcd"}, {{0, 5}, "abcde"}, {{3, 10}, ""}, {{2, 0}, ""}, {{-1, 2}, ""},
        {{TextRange::NotFound, 1}, ""},
    };
    for (const Case& c : cases) {
        const EditingContext context("abcde", c.selection);
        EXPECT_EQ(context.selectedText(), c.expected) << c.selection.location;
    }
    // Whether there is a selection depends on its length, so a caret inside the text does not
    // count as one.
    const EditingContext context("abcde", {1, 2});
    EXPECT_TRUE(context.hasSelection());
    EXPECT_EQ(context.length(), 5);
    EXPECT_FALSE(EditingContext("abc", {1, 0}).hasSelection());
}

// Indexes count UTF-16 units, so the emoji takes up 1 and 2 and "b" stands at 3. A half of the
// pair is no character by itself and gets no answer.
TEST(SafeCharacters, NoAnswerOutsideTheTextOrOnASurrogateHalf) {
    const QString text = QString::fromUtf16(u"a\U0001F600b");  // a, emoji (two units), b
    EXPECT_EQ(safeCharacter(text, 0), u'a');
    EXPECT_EQ(safeCharacter(text, 3), u'b');
    // The list holds one index before the text, both halves of the pair, and 4, which is the
    // length and so just past the end.
    for (qsizetype index : {qsizetype(-1), qsizetype(1), qsizetype(2), qsizetype(4)}) {
        EXPECT_FALSE(safeCharacter(text, index)) << index;
        EXPECT_FALSE(characterString(text, index)) << index;
    }
    EXPECT_EQ(characterString(text, 3), QString("b"));
    // The missing answer is carried by the optional and not by a special character value, so
    // callers have to test the optional before reading it.
    EXPECT_EQ(safeCharacter(QString(QChar(0)), 0), u'\0');  // NUL is a character like any other
}

TEST(ColorComponents, ConvertToSRGBAndClamp) {
    // The values 0 and 1 survive the 16-bit storage exactly, while 0.5 and 0.25 are rounded to a
    // multiple of 1/65535. The tolerance of 1e-4 is wider than that step.
    const RGBAComponents half = sRGBComponents(QColor::fromRgbF(1, 0.5f, 0, 0.25f));
    EXPECT_DOUBLE_EQ(half.red, 1);
    EXPECT_NEAR(half.green, 0.5, 1e-4);  // Qt keeps 16 bits per component
    EXPECT_DOUBLE_EQ(half.blue, 0);
    EXPECT_NEAR(half.alpha, 0.25, 1e-4);
    // Hue 0 at full saturation and value has to be converted to RGB before its components can be
    // read.
    const RGBAComponents fromHsv = sRGBComponents(QColor::fromHsvF(0, 1, 1));  // pure red
    EXPECT_DOUBLE_EQ(fromHsv.red, 1);
    EXPECT_DOUBLE_EQ(fromHsv.green, 0);
    EXPECT_DOUBLE_EQ(fromHsv.alpha, 1);
    // The extended format can hold components outside 0 to 1, so just the bounds are checked here.
    const RGBAComponents extended = sRGBComponents(QColor(QColor::ExtendedRgb));
    EXPECT_GE(extended.red, 0);
    EXPECT_LE(extended.red, 1);
    // An invalid colour gives the default components instead of an error.
    EXPECT_EQ(sRGBComponents(QColor()), RGBAComponents{});
}

// The constructor raises a tab width below 1 to 1 and a negative highlight limit to 0. Bold
// doubles its marker character and italic writes it once, so underscore gives "__" and asterisk
// gives "*".
TEST(MarkdownEditingStyle, DefaultsAndClampingInitializer) {
    const Style style;
    EXPECT_EQ(style.unorderedBullet, Style::UnorderedBullet::asterisk);
    EXPECT_EQ(style.boldDelimiter(), "**");
    EXPECT_EQ(style.italicDelimiter(), "_");
    EXPECT_EQ(style.indentMode, Style::IndentMode::detectFromDocument());
    EXPECT_EQ(style.tabWidth, 4);
    EXPECT_EQ(style.syntaxHighlightCharacterLimit, 300000);

    for (int width : {0, -3}) {
        const Style s(Style::UnorderedBullet::dash, Style::EmphasisMarker::underscore,
                      Style::EmphasisMarker::asterisk, Style::IndentMode::tabs(), width, -1);
        EXPECT_EQ(s.tabWidth, 1);
        EXPECT_EQ(s.syntaxHighlightCharacterLimit, 0);
        EXPECT_EQ(s.boldDelimiter(), "__");
        EXPECT_EQ(s.italicDelimiter(), "*");
    }
    Style assigned;
    assigned.tabWidth = 0;  // only the initializer clamps
    EXPECT_EQ(assigned.tabWidth, 0);
}

// The detected unit matters in detectFromDocument mode alone; the fixed modes ignore it, as
// spaces(-2) does with a detected tab. A count below 1 becomes one space. When detection found
// nothing, or found an empty string, the unit is a tab, so it is not empty in any of these cases.
TEST(MarkdownEditingStyle, IndentUnitByMode) {
    struct Case {
        Style::IndentMode mode;
        std::optional<QString> detected;
        QString expected;
    };
    const Case cases[] = {
        {Style::IndentMode::spaces(4), std::nullopt, "    "},
        {Style::IndentMode::spaces(0), std::nullopt, " "},
        {Style::IndentMode::spaces(-2), QString("\t"), " "},
        {Style::IndentMode::tabs(), QString("  "), "\t"},
        {Style::IndentMode::detectFromDocument(), std::nullopt, "\t"},
        {Style::IndentMode::detectFromDocument(), QString(""), "\t"},
        {Style::IndentMode::detectFromDocument(), QString("  "), "  "},
    };
    for (const Case& c : cases) {
        Style style;
        style.indentMode = c.mode;
        EXPECT_EQ(style.indentUnit(c.detected), c.expected);
    }
    // Equality takes in the number of spaces, not just the mode.
    EXPECT_EQ(Style::IndentMode::spaces(2), Style::IndentMode::spaces(2));
    EXPECT_NE(Style::IndentMode::spaces(2), Style::IndentMode::spaces(4));
    EXPECT_NE(Style::IndentMode::tabs(), Style::IndentMode::detectFromDocument());
}

// Raw values have to match exactly. The marker is the single character, so the doubled "**" that
// bold writes into the text is refused, and a space before the bullet is not trimmed.
TEST(MarkdownEditingStyle, MarkersFromRawValues) {
    EXPECT_EQ(emphasisMarkerFromRawValue("_"), Style::EmphasisMarker::underscore);
    EXPECT_FALSE(emphasisMarkerFromRawValue("**"));
    EXPECT_FALSE(emphasisMarkerFromRawValue(""));
    EXPECT_EQ(unorderedBulletFromRawValue("+"), Style::UnorderedBullet::plus);
    EXPECT_FALSE(unorderedBulletFromRawValue(" -"));
    QStringList raw;
    for (auto b : allUnorderedBullets()) raw.append(rawValue(b));
    EXPECT_EQ(raw, (QStringList{"*", "-", "+"}));
}
