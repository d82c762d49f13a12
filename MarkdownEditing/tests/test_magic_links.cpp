// Numbered reference links and footnotes made and followed, and Tab after a "]".
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "MarkdownEditing/MagicLinks.h"
#include "Printers.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::MagicLinks;

namespace {

// "@" marks the caret; "{" and "}" the selection.
EditingContext contextOf(QString marked) {
    // An opening brace decides the form: with one the text marks a selection, without one it has
    // to hold an "@".
    const qsizetype open = marked.indexOf(u'{');
    if (open >= 0) {
        const qsizetype close = marked.indexOf(u'}');
        // The closing brace goes first, so that the index of the opening one is still right. The
        // length leaves out the opening brace: "See {this}." has them at 4 and 9, which gives (4,
        // 4).
        marked.remove(close, 1);
        marked.remove(open, 1);
        return EditingContext(marked, TextRange(open, close - open - 1));
    }
    const qsizetype caret = marked.indexOf(u'@');
    marked.remove(caret, 1);
    return EditingContext(marked, TextRange(caret, 0));
}

// The text after the edit with "@" at the caret, or "{" and "}" around the selection.
QString applied(const EditingContext& context, const std::optional<TextEdit>& edit) {
    if (!edit) return "<none>";
    QString text = context.text;
    text.replace(edit->range.location, edit->range.length, edit->replacement);
    // selectedRange counts in the text after the replacement, so the marks can go in only now.
    const TextRange sel = edit->selectedRange;
    if (sel.length == 0) return text.insert(sel.location, u'@');
    // The end mark is inserted before the start mark, which would otherwise push the end one place
    // on.
    text.insert(sel.end(), u'}');
    return text.insert(sel.location, u'{');
}

}  // namespace

// A footnote marker goes behind the word at the caret, while a reference turns that word into its
// link text. Selected text becomes the note of a footnote, and then the caret stays at the marker
// because the note is already written. The definition goes to the end after one blank line, and
// line breaks already there are counted, so "a @\n" gets just one more. The new number is one past
// the highest: 1 and 3 lead to 4, not 2.
TEST(MagicLinks, NewFootnotesAndReferences) {
    struct Case {
        MagicLinkKind kind;
        QString context;
        QString result;
    };
    const auto footnote = MagicLinkKind::footnote;
    const auto reference = MagicLinkKind::reference;
    const Case cases[] = {
        {footnote, "@", "[^1]\n\n[^1]: @"},
        {footnote, "Hel@lo world", "Hello[^1] world\n\n[^1]: @"},
        {footnote, "Some {note text}.", "Some [^1]@.\n\n[^1]: note text"},
        {footnote, "a[^2] b@", "a[^2] b[^3]\n\n[^3]: @"},
        {footnote, "a @\n", "a [^1]\n\n[^1]: @"},
        {footnote, "a @\n\n", "a [^1]\n\n[^1]: @"},
        {reference, "See {this}.", "See [this][1].\n\n[1]: @"},
        {reference, "word@ next", "[word][1] next\n\n[1]: @"},
        {reference, "a word@", "a [word][1]\n\n[1]: @"},
        {reference, "a  @ b", "a  [][1] b\n\n[1]: @"},
        {reference, "it's@", "[it's][1]\n\n[1]: @"},
        {reference, "[1]: a\n[x][3]\nnew@", "[1]: a\n[x][3]\n[new][4]\n\n[4]: @"},
        {reference, "```\ncode@\n```", "<none>"},
    };
    for (const Case& c : cases) {
        const EditingContext context = contextOf(c.context);
        EXPECT_EQ(applied(context, command(c.kind, context)), c.result) << c.context.toStdString();
    }
}

// From a definition the caret goes to its first use, and from a use to its definition. Such a jump
// is an edit that leaves the text as it is. If the definition is missing it is added at the end
// with the caret in it. Coming back to a reference, the caret lands behind the link text. A
// selection, even around a whole reference, gives no edit.
TEST(MagicLinks, FollowAndDefine) {
    struct Case {
        MagicLinkKind kind;
        QString context;
        QString result;
    };
    const auto footnote = MagicLinkKind::footnote;
    const auto reference = MagicLinkKind::reference;
    const Case cases[] = {
        {footnote, "Text[^2] here.\n\n[^2]: te@xt", "Text@[^2] here.\n\n[^2]: text"},
        {footnote, "No marker.\n\n[^2]: te@xt", "<none>"},  // follow only; the command makes one
        {footnote, "Text[^2]@ here", "Text[^2] here\n\n[^2]: @"},
        {footnote, "Text[^@2] here\n", "Text[^2] here\n\n[^2]: @"},
        {footnote, "Te@xt[^2]", "<none>"},
        {reference, "See [text][ref].\n  [ref]: url@", "See [text@][ref].\n  [ref]: url"},
        {reference, "See [te@xt][ref].\n  [ref]: url", "See [text][ref].\n  @[ref]: url"},
        {reference, "See [text][ref]@.", "See [text][ref].\n\n[ref]: @"},
        // A collapsed reference is labelled with its text, and so is its new definition.
        {reference, "See [Some Text][]@.", "See [Some Text][].\n\n[Some Text]: @"},
        {reference, "[a][b] [c][d]@", "[a][b] [c][d]\n\n[d]: @"},
        {reference, "[ref]: x\n[ref]@", "<none>"},  // a shortcut reference is no use
        {reference, "{[a][b]}", "<none>"},
    };
    for (const Case& c : cases) {
        const EditingContext context = contextOf(c.context);
        EXPECT_EQ(applied(context, followOrDefine(c.kind, context)), c.result)
            << c.context.toStdString();
    }
    // On a definition without a use the command makes a new footnote instead.
    const EditingContext lonely = contextOf("No marker.\n\n[^2]: te@xt");
    // The caret is in "text", so the new marker goes behind that word, with 3 as the number after
    // 2.
    EXPECT_EQ(applied(lonely, command(MagicLinkKind::footnote, lonely)),
              "No marker.\n\n[^2]: text[^3]\n\n[^3]: @");
}

// The caret may stand before or behind the "]". Forward opens a second pair of brackets, or makes
// a definition when the label is alone on its line. Backward makes an inline link with its URL
// start selected, ready to be typed over.
TEST(MagicLinks, TabAfterABracket) {
    struct Case {
        bool backward;
        QString context;
        QString result;
    };
    const Case cases[] = {
        {false, "see [foo]@ now", "see [foo][@] now"},
        {false, "see [foo@] now", "see [foo][@] now"},
        {true, "see [foo]@ now", "see [foo]({http://}) now"},
        {true, "see [foo]{ no}w", "see [foo]({http://}) now"},  // the selection plays no part
        {false, "[foo]@", "[foo]: @http://"},
        {false, "  [foo]@  ", "  [foo]: @http://  "},
        {false, "[^1]@", "[^1][@]"},          // a footnote label is no definition
        {false, "[a] [b]@", "[a] [b][@]"},
        {false, "- [foo]@", "- [foo][@]"},
        {false, "[a[b]@", "[a[b][@]"},
        {false, "no bracket@", "<none>"},
        {false, "@", "<none>"},
    };
    for (const Case& c : cases) {
        const EditingContext context = contextOf(c.context);
        EXPECT_EQ(applied(context, tabCompletion(context, c.backward)), c.result)
            << c.context.toStdString();
    }
}

TEST(MagicLinks, Helpers) {
    // Definitions and uses are searched together for the highest number, here 3.
    EXPECT_EQ(nextNumber(MagicLinkKind::reference, "[1]: a\n[x][3]"), "4");
    EXPECT_EQ(nextNumber(MagicLinkKind::footnote, "text [^2] only"), "3");
    EXPECT_EQ(nextNumber(MagicLinkKind::footnote, "nothing"), "1");
    // Leading zeros do not matter: "007" counts as 7, and the shortcut "[9]" is passed over.
    EXPECT_EQ(nextNumber(MagicLinkKind::reference, "[x][007] [9]"), "8");  // a shortcut does not count
    // Numbers at and past the 64-bit limit never overflow and are never reused.
    EXPECT_EQ(nextNumber(MagicLinkKind::footnote, "[^9223372036854775807]"), "9223372036854775808");
    EXPECT_EQ(nextNumber(MagicLinkKind::footnote, "[^99999999999999999999]"),
              "100000000000000000000");
    // The first label is an Arabic-Indic three. Only the 2 counts here; had the other digit been
    // read as 3, the result would be 4.
    EXPECT_EQ(nextNumber(MagicLinkKind::footnote, QString::fromUtf16(u"[^\u0663] [^2]")), "3");

    EXPECT_EQ(firstUse("a.b", MagicLinkKind::reference, "[a.b]: x\n[t][a.b]"), 11);  // at "]["
    // The "+" is an ordinary character, so "a+" does not match the definition of "a". A shortcut
    // reference is found here, at its opening bracket.
    EXPECT_EQ(firstUse("a+", MagicLinkKind::reference, "[a]: x\n[a+]"), 7);  // labels are literal
    // The definition itself is not a use.
    EXPECT_FALSE(firstUse("a", MagicLinkKind::reference, "[a]: x"));
    // The result is the place of the "[", behind the blanks that indent it: the line starts at 2
    // and the bracket is at 4.
    EXPECT_EQ(definitionLocation("(x)", MagicLinkKind::reference, "y\n \t[(x)]: u"), 4);
    EXPECT_FALSE(definitionLocation("x", MagicLinkKind::reference, "a [x]: u"));
    EXPECT_EQ(definitionLocation("n", MagicLinkKind::footnote, "a\r\n[^n]: u"), 3);

    // A caret right behind a word still belongs to it; in the third call there are spaces on both
    // sides, so there is no word.
    EXPECT_EQ(wordRange(2, "ab cd"), TextRange(0, 2));
    EXPECT_EQ(wordRange(5, "ab cd"), TextRange(3, 2));
    EXPECT_FALSE(wordRange(3, "a   b"));
    EXPECT_FALSE(wordRange(0, ""));
    // Accented letters, the hyphen, the underscore and the apostrophe all count as parts of one
    // word here, whereas wordEnd below stops at the hyphen of "ab-cd".
    EXPECT_EQ(wordRange(1, QString::fromUtf16(u"\u00E9t\u00E9-x_y'z")), TextRange(0, 9));
    EXPECT_EQ(wordEnd(EditingContext("ab-cd", TextRange(0, 0))), 2);
    // A location beyond the text comes back unchanged.
    EXPECT_EQ(wordEnd(EditingContext("ab", TextRange(5, 0))), 5);
}

TEST(MagicLinks, HostileTextsStayLinear) {
    // Over a million brackets that are never closed in turn. Searching from each one to the end
    // would take quadratic time.
    const QString open = QString("[").repeated(1 << 20);
    const QString notes = QString("[^").repeated(100000) + "x";
    const QString digits = "[^" + QString(1 << 20, u'9') + "]";
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(followOrDefine(MagicLinkKind::reference,
                                EditingContext(open + "]", TextRange(5, 0))));
    EXPECT_FALSE(followOrDefine(MagicLinkKind::footnote, EditingContext(notes, TextRange(5, 0))));
    EXPECT_EQ(nextNumber(MagicLinkKind::reference, open + "1]:"), "2");
    EXPECT_EQ(nextNumber(MagicLinkKind::footnote, notes), "1");
    // Adding one to a number made only of nines carries through every digit and makes it one digit
    // longer, so this also times the addition on long numbers.
    EXPECT_EQ(nextNumber(MagicLinkKind::footnote, digits).size(), (1 << 20) + 1);
    EXPECT_FALSE(firstUse("a", MagicLinkKind::reference, QString("[a]:").repeated(1 << 18)));
    // Half a million blank lines: skipping the white space before a label must not start again
    // from every line.
    EXPECT_FALSE(definitionLocation("a", MagicLinkKind::footnote, QString(" \n").repeated(1 << 19)));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
