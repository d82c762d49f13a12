// The classic editor's rules as tables: a text with the selection marked goes in, the text and
// selection after the edit come out. "‸" marks a caret, "⟦" and "⟧" a selection.
#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

#include "app/classic_editor/VTClassicEditing.h"
#include "tests/support/TimeBounds.h"

using namespace VTClassicEditing;

namespace {

const QChar kCaret(0x2038);
const QChar kOpen(0x27E6);
const QChar kClose(0x27E7);

// Offsets are taken from the text built so far, so they count UTF-16 units of the unmarked text:
// "a⟦bc⟧" gives "abc" with {1, 2}. An opening mark needs its closing mark, or the length would
// come out negative.
std::pair<QString, Range> parse(const QString& marked) {
    QString text;
    qsizetype start = -1, end = -1;
    for (QChar c : marked) {
        if (c == kCaret) start = end = text.size();
        else if (c == kOpen) start = text.size();
        else if (c == kClose) end = text.size();
        else text += c;
    }
    // A text without marks has its caret at the end.
    if (start < 0) start = end = text.size();
    return {text, {start, end - start}};
}

QString mark(const QString& text, Range r) {
    QString out = text;
    if (r.length == 0) return out.insert(r.location, kCaret);
    // The closing mark goes in first, because inserting the opening one would shift the end: "abc"
    // with {1, 1} becomes "ab⟧c", then "a⟦b⟧c".
    out.insert(r.end(), kClose);
    return out.insert(r.location, kOpen);
}

// The marked text after the edit, or "none" when the rule declines.
QString after(const QString& marked, const std::function<std::optional<Edit>(const QString&, Range)>& rule) {
    const auto [text, selection] = parse(marked);
    const auto edit = rule(text, selection);
    if (!edit) return QStringLiteral("none");
    // The edit's selection counts in the text after the edit, so it is marked on the applied text
    // and not on the input.
    return mark(applied(text, *edit), edit->selection);
}

// The marks lie outside Latin-1 and take three bytes each in UTF-8; decoding turns each into the
// single QChar that `parse` compares with.
QString q(const char* s) { return QString::fromUtf8(s); }

struct Case {
    const char* in;
    const char* out;
};

}  // namespace

TEST(ClassicEditing, EmphasisToggle) {
    struct Toggle {
        const char* in;
        bool bold;
        const char* out;
    };
    // A caret inside a word acts on the whole word, and one touching no word inserts an empty
    // pair, unless punctuation hems it in as in "a.‸,b". Bold is written with two asterisks and
    // italic with an underscore. Of three asterisks, bold removes two and italic one. Double
    // underscores do not count as bold here and are wrapped, and so are asterisks with letters
    // directly outside them, as in "a**word**b".
    const Toggle cases[] = {
        {"wo‸rd", true, "**⟦word⟧**"},
        {"**⟦word⟧**", true, "⟦word⟧"},
        {"⟦**word**⟧", true, "⟦word⟧"},
        {"***⟦word⟧***", false, "**⟦word⟧**"},
        {"***⟦word⟧***", true, "*⟦word⟧*"},
        {"_⟦word⟧_", false, "⟦word⟧"},
        {"_⟦word⟧_", true, "**_⟦word⟧_**"},
        {"__⟦word⟧__", true, "**__⟦word⟧__**"},
        {"**_⟦word⟧_**", true, "_⟦word⟧_"},
        {"a**⟦word⟧**b", true, "a****⟦word⟧****b"},
        {"‸", true, "**‸**"},
        {"a ‸ b", false, "a _‸_ b"},
        {"a.‸,b", true, "none"},
        {"word‸.", true, "**⟦word⟧**."},
    };
    for (const Toggle& c : cases)
        EXPECT_EQ(after(q(c.in), [&](const QString& t, Range s) { return toggleEmphasis(t, s, c.bold); }), q(c.out))
            << c.in << (c.bold ? " bold" : " italic");
    EXPECT_EQ(after(q("a‸b"), [](const QString& t, Range s) { return wrapSelection(t, s, "*", "*"); }), "none");
    // `inlineLink` has no way to decline, so its edit is put in an optional to fit the rule type
    // of `after`. With a selection the caret lands where the address goes; without one it lands in
    // the empty link text.
    EXPECT_EQ(after(q("⟦word⟧"), [](const QString& t, Range s) { return std::optional(inlineLink(t, s)); }),
              q("[word](‸)"));
    EXPECT_EQ(after(q("a‸"), [](const QString& t, Range s) { return std::optional(inlineLink(t, s)); }), q("a[‸]()"));
}

TEST(ClassicEditing, SelectionLadderExpandsAndShrinks) {
    // The ladder keeps its state between steps, so the same object is used throughout and each
    // result becomes the next selection. The list ends with "none" once no larger unit is left.
    auto ladderOf = [](const char* marked, int steps) {
        auto [text, selection] = parse(q(marked));
        Ladder ladder;
        QStringList seen;
        for (int i = 0; i < steps; ++i) {
            const auto r = expandSelection(text, selection, ladder);
            if (!r) {
                seen << "none";
                break;
            }
            selection = *r;
            seen << text.mid(r->location, r->length);
        }
        return seen;
    };
    // The steps go from the word at the caret to the inside of the brackets, then the brackets
    // themselves, then the whole text. The fifth step finds nothing larger, so the sixth is not
    // tried.
    EXPECT_EQ(ladderOf("call(f‸oo, bar)", 6),
              (QStringList{"foo", "foo, bar", "(foo, bar)", "call(foo, bar)", "none"}));
    // Inside a fence with no bracket: the lines between the fences, then the whole block.
    EXPECT_EQ(ladderOf("x\n```\nab‸c\n```\ny", 3).mid(1, 2), (QStringList{"abc\n", "```\nabc\n```\n"}));

    // Shrinking from the first level returns the caret to where the ladder started.
    const QString text = "one two";
    Ladder ladder;
    auto word = expandSelection(text, {1, 0}, ladder);
    ASSERT_TRUE(word);
    EXPECT_EQ(*word, (Range{0, 3}));
    // The selection passed in is {5, 0}, yet the result is {1, 0}: the first level shrinks to the
    // base location stored in the ladder when it was first expanded, not to the present selection.
    EXPECT_EQ(shrinkSelection(text, {5, 0}, ladder), (Range{1, 0}));
    EXPECT_EQ(ladder.index, 0);
    // At index 0 there is no level to come down from, so shrinking gives nothing.
    EXPECT_FALSE(shrinkSelection(text, {1, 0}, ladder));
}

TEST(ClassicEditing, SelectionUnits) {
    const auto [fenced, at] = parse(q("```\nx‸\n````\n"));
    EXPECT_FALSE(fencedCodeRanges(fenced, at.location, nullptr, nullptr)) << "four backticks do not close three";
    // A caret right after a full stop belongs to the next sentence, even with no space between as
    // in "A.‸B", and a closing quote belongs to the sentence it ends.
    for (const Case& c : {Case{"Hi. Th‸ere", "There"}, Case{"A.‸B", "B"}, Case{"One! Two? Th‸ree.\" Four", "Three.\""}}) {
        const auto [text, sel] = parse(q(c.in));
        const Range r = sentenceRange(text, sel.location);
        EXPECT_EQ(text.mid(r.location, r.length), q(c.out)) << c.in;
    }
    const auto [list, in] = parse(q("para\n- a\n- b‸\n\n- c"));
    // The block is the run of list lines around the caret: the paragraph above is left out, the
    // blank line below ends it, and the last line keeps its newline.
    EXPECT_EQ(list.mid(blockRange(list, in.location).location, blockRange(list, in.location).length), "- a\n- b\n");
    // Extending within a level, and nothing at either end.
    auto extend = [](const char* marked, int level, bool right) {
        return after(q(marked), [&](const QString& t, Range s) -> std::optional<Edit> {
            const auto r = extendSelectionInScope(t, s, level, s.location, right);
            if (!r) return std::nullopt;
            // An edit that replaces nothing at 0 by nothing leaves the text alone, so `after`
            // shows just the new selection.
            return Edit{{0, 0}, {}, *r};
        });
    };
    // At level 1 the selection grows by a word and takes in the separators on the way, here the
    // comma and space. At level 5 it grows by a whole line with its newline.
    EXPECT_EQ(extend("⟦one⟧, two", 1, true), q("⟦one, two⟧"));
    EXPECT_EQ(extend("one ⟦two⟧", 1, false), q("⟦one two⟧"));
    EXPECT_EQ(extend("one ⟦two⟧", 1, true), "none");
    EXPECT_EQ(extend("⟦one⟧ two", 1, false), "none");
    EXPECT_EQ(extend("⟦a\n⟧b\nc", 5, true), q("⟦a\nb\n⟧c"));
    Range inner;
    EXPECT_FALSE(innermostDelimiter("(a\n)", 1, &inner, nullptr)) << "pairs never span lines";
    // In "f()" the brackets sit at 1 and 2, so the space between them is the empty range at 2.
    EXPECT_EQ(selectionRangeForLevel("f()", 2, 2), (Range{2, 0})) << "an empty pair gives nothing at level 2";
}

TEST(ClassicEditing, ParagraphMoves) {
    struct Move {
        const char* in;
        ParagraphMove move;
        const char* out;
    };
    // The end of a paragraph lies before its line break, and "\r\n" counts as one break, so the
    // caret stops ahead of the "\r". The extending moves keep the other end of the selection: in
    // "x\na⟦b⟧c" the range {3, 1} becomes {2, 2}.
    for (const Move& c : {Move{"ab‸c\nd", ParagraphMove::toEnd, "abc‸\nd"},
                          Move{"ab‸c\nd", ParagraphMove::toEndExtending, "ab⟦c⟧\nd"},
                          Move{"x\nab‸c", ParagraphMove::toBeginning, "x\n‸abc"},
                          Move{"x\nab‸c\r\n", ParagraphMove::toEnd, "x\nabc‸\r\n"},
                          Move{"x\na⟦b⟧c", ParagraphMove::toBeginningExtending, "x\n⟦ab⟧c"}})
        EXPECT_EQ(after(q(c.in), [&](const QString& t, Range s) {
                      return std::optional(Edit{{0, 0}, {}, paragraphMove(t, s, c.move)});
                  }),
                  q(c.out))
            << c.in;
}

TEST(ClassicEditing, ReferenceLinksAndFootnotes) {
    auto f6 = [](const QString& t, Range s) { return referenceLinkKey(t, s).edit; };
    auto f7 = [](const QString& t, Range s) { return footnoteKey(t, s).edit; };
    // On a selection the key makes a link with the next free number, so a text that has [1] gets
    // [2]. On an existing link it jumps to the definition, and on a definition back to just after
    // the link. "[docs]" without a definition gets one under its own name.
    const Case references[] = {
        {"I like ⟦apple⟧", "I like [apple][1]\n\n[1]: ‸"},
        {"I like [apple][1] and ⟦pear⟧\n\n[1]: x", "I like [apple][1] and [pear][2]\n\n[1]: x\n\n[2]: ‸"},
        {"See [apple][‸1].\n\n[1]: http://a", "See [apple][1].\n\n[1]: ‸http://a"},
        {"See [apple][1].\n\n[1‸]: http://a", "See [apple][1]‸.\n\n[1]: http://a"},
        {"[do‸cs]\n", "[docs]\n\n[docs]: ‸"},
        {"x‸", "none"},
    };
    for (const Case& c : references) EXPECT_EQ(after(q(c.in), f6), q(c.out)) << c.in;
    // The new number follows the highest in use, so [^3] is followed by [^4] although 1 and 2 are
    // free. Unlike the link key, which keeps the selected text in place, this one moves it into
    // the note: "b" leaves the line and becomes the body.
    const Case footnotes[] = {
        {"wo‸rd", "word[^1]\n\n[^1]: ‸"},
        {"a [^3] ⟦b⟧\n", "a [^3] [^4]\n\n[^4]: b‸"},
        {"x[^‸1]\n\n[^1]: note", "x[^1]\n\n[^1]: ‸note"},
        {"x[^1]\n\n[^1‸]: note", "x[^1]‸\n\n[^1]: note"},
    };
    for (const Case& c : footnotes) EXPECT_EQ(after(q(c.in), f7), q(c.out)) << c.in;
    // In code nothing happens, and the key is still taken.
    for (const char* code : {"    co‸de", "```\nx‸\n```\n"}) {
        const auto [text, sel] = parse(q(code));
        for (const KeyAnswer& a : {referenceLinkKey(text, sel), footnoteKey(text, sel)}) {
            EXPECT_TRUE(a.consumed) << code;
            EXPECT_FALSE(a.edit) << code;
        }
    }
    // What is appended must stand after one blank line, which takes two newlines; those the text
    // already ends with are counted off.
    EXPECT_EQ(leadingNewlinesForAppend("a"), "\n\n");
    EXPECT_EQ(leadingNewlinesForAppend("a\n"), "\n");
    EXPECT_EQ(leadingNewlinesForAppend("a\n\n"), "");
}

TEST(ClassicEditing, TypedPairsAndWraps) {
    struct Typed {
        const char* in;
        char16_t typed;
        const char* out;
    };
    // A typed closing bracket steps over one already there instead of doubling it. A space typed
    // between two asterisks drops the second, since the first has become a list marker. A quote
    // after a letter and a third backtick are declined, so an apostrophe or a fence can be typed
    // without a pair. Over a selection, pairing characters wrap it, while an ordinary "x" is
    // declined.
    const Typed cases[] = {
        {"a ‸", u'(', "a (‸)"}, {"(‸)", u')', "()‸"},   {"‸)", u'(', ")‸"},       {"a‸", u'"', "none"},
        {"*‸*", u' ', "* ‸"},   {"``‸", u'`', "none"},  {"a ‸", u'`', "a `‸`"},   {"⟦word⟧", u'_', "_⟦word⟧_"},
        {"⟦w⟧", u'<', "<⟦w⟧>"}, {"⟦w⟧", u'x', "none"},  {"a‸b", u'*', "none"},    {"‸", u'[', "[‸]"},
    };
    for (const Typed& c : cases)
        EXPECT_EQ(after(q(c.in), [&](const QString& t, Range s) { return typedCharacter(t, s, QChar(c.typed)); }),
                  q(c.out))
            << c.in << " + " << char(c.typed);
}

TEST(ClassicEditing, ReturnContinuesListsQuotesAndFences) {
    // An opening fence gets its closing line at the same indent, while return on a closing fence
    // is declined. An item or quote line with nothing after its marker loses the marker, which is
    // how a list is ended. The next number comes from the caret's own line, so "3. third" gives 4
    // even though the line above says 7.
    const Case cases[] = {
        {"  ```text‸", "  ```text\n  ‸\n  ```\n"},
        {"```text\ncode\n```‸", "none"},
        {"- item‸", "- item\n- ‸"},
        {"+ ‸", "‸\n"},
        {"1. a\n7. b\n3. third‸", "1. a\n7. b\n3. third\n4. ‸"},
        {"> quoted‸", "> quoted\n> ‸"},
        {"a\n> ‸\nb", "a\n‸\nb"},
        {"plain‸", "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(after(q(c.in), returnKey), q(c.out)) << c.in;
}

TEST(ClassicEditing, PasteReindentsListsAndLinksURLs) {
    struct Paste {
        const char* in;
        const char* pasted;
        const char* out;
    };
    // Pasted lists take over the indent unit of the document: four spaces become a tab where the
    // text nests by tabs. A paste that does not open with a list item is declined. An address
    // becomes the target of a selected text and is put in angle brackets on its own, but stays
    // bare after "[1]: " or inside parentheses, where it already is a target.
    const Paste cases[] = {
        {"- a\n\t- b\n‸", "- a\n    - b", "- a\n\t- b\n- a\n\t- b‸"},
        {"- a\n\t- b\n‸", "- a\n  - b", "- a\n\t- b\n- a\n- b‸"},
        {"  - x‸", "- a\ncont", "  - x  - a\n  cont‸"},
        {"‸", "text\n- a", "none"},
        {"⟦word⟧", "https://x.org/a", "[word](https://x.org/a)‸"},
        {"‸", " https://x.org ", "<https://x.org>‸"},
        {"[1]: ‸", "https://x.org", "[1]: https://x.org‸"},
        {"see (‸)", "https://x.org", "see (https://x.org‸)"},
        {"‸", "not a url", "none"},
    };
    for (const Paste& c : cases)
        EXPECT_EQ(after(q(c.in), [&](const QString& t, Range s) { return pasteEdit(t, s, q(c.pasted)); }), q(c.out))
            << c.in << " <- " << c.pasted;
    // Six spaces are read as three steps of two. Three spaces fit neither two nor four and give 4,
    // as an empty indent does; a tab is one character, hence 1.
    for (auto [indent, size] : {std::pair{"  ", 2}, {"      ", 2}, {"    ", 4}, {"   ", 4}, {"\t", 1}, {"", 4}})
        EXPECT_EQ(indentUnitSize(indent), size) << '"' << indent << '"';
}

TEST(ClassicEditing, TabOutdentAndMarkerCycling) {
    struct Tab {
        const char* in;
        bool outdent;
        const char* out;
    };
    // List items move by the unit the document already uses, two spaces in the second row, and by
    // a tab when it shows none. In plain text the tab goes to the start of the line and not to the
    // caret. On a quote line the step is one "> ". Over several lines, blank ones included, each
    // gets its own tab, and the selection starts after the first of them.
    const Tab cases[] = {
        {"‸- item", false, "\t‸- item"},
        {"- a\n  - b\n‸- item", false, "- a\n  - b\n  ‸- item"},
        {"‸\t- item", true, "‸- item"},
        {"‸- item", true, "none"},
        {"some te‸xt", false, "\tsome te‸xt"},
        {"a\n‸\nb", false, "a\n\t‸\nb"},
        {"a\n‸\nb", true, "a\n\t‸\nb"},
        {"‸> quote", false, "> ‸> quote"},
        {"‸> > quote", true, "‸> quote"},
        {"⟦a\n\nb⟧", false, "\t⟦a\n\t\n\tb⟧"},
        {"\t⟦a\n\tb⟧", true, "⟦a\nb⟧"},
    };
    for (const Tab& c : cases)
        EXPECT_EQ(after(q(c.in), [&](const QString& t, Range s) { return tabIndent(t, s, c.outdent); }), q(c.out))
            << c.in << (c.outdent ? " outdent" : " indent");
    // The cycle runs from plain text to bullet to number and back to plain. A new number is 1 even
    // below another item, as in "1. a\n1. b"; counting up is left to the renumbering rule. A line
    // that opens with emphasis is declined, because its asterisk is not a marker.
    const Case cycles[] = {{"te‸xt", "* te‸xt"}, {"* te‸xt", "1. te‸xt"}, {"1. te‸xt", "te‸xt"},
                           {"1. a\n- b‸", "1. a\n1. b‸"}, {"*emph‸asis*", "none"}, {"‸", "* ‸"}};
    for (const Case& c : cycles) EXPECT_EQ(after(q(c.in), cycleListMarker), q(c.out)) << c.in;
}

TEST(ClassicEditing, LineMovesAreOneEdit) {
    struct Move {
        const char* in;
        bool up;
        const char* out;
    };
    // The caret ends at the start of the moved line, wherever in the line it was. When the last
    // line has no newline and takes part in the swap, it gains one, so "A\nB" becomes "B\nA\n";
    // otherwise the two lines would run together. The first line cannot go up nor the last one
    // down.
    const Move cases[] = {{"A\n‸B", true, "‸B\nA\n"},    {"A\nB‸", true, "‸B\nA\n"},
                          {"‸A\nB", false, "B\n‸A\n"},   {"‸A\nB\nC", false, "B\n‸A\nC"},
                          {"A\n‸B\nC", true, "‸B\nA\nC"}, {"‸A\nB", true, "none"},
                          {"A\n‸B", false, "none"}};
    for (const Move& c : cases) EXPECT_EQ(after(q(c.in), c.up ? moveLineUp : moveLineDown), q(c.out)) << c.in;
}

TEST(ClassicEditing, RenumberingKeepsFirstNumbersAndSkipsFences) {
    auto renumbered = [](const char* text) {
        const auto edit = renumberNumberedLists(q(text), {0, 0});
        return edit ? applied(q(text), *edit) : QStringLiteral("none");
    };
    // The first number of a list is kept and the rest count on from it, so "3. 3." becomes "3.
    // 4.". Nested items count by themselves, and the outer list goes on after them. A blank line
    // or a fenced block does not end a list, but a paragraph line does, so "5. c" starts a new
    // one. With nothing to change the rule declines, which spares the caller an empty undo step.
    const Case cases[] = {
        {"1. a\n1. b\n1. c", "1. a\n2. b\n3. c"},
        {"3. a\n4. b", "none"},
        {"3. a\n3. b", "3. a\n4. b"},
        {"1. a\n\n```\n1. x\n```\n", "none"},
        {"1. a\n```\n7. x\n```\n1. b", "1. a\n```\n7. x\n```\n2. b"},
        {"1. a\n   1. x\n   5. y\n1. b", "1. a\n   1. x\n   2. y\n2. b"},
        {"1. a\n2. b\npara\n5. c\n1. d", "1. a\n2. b\npara\n5. c\n6. d"},
        {"1. a\n\n1. b", "1. a\n\n2. b"},
        {"01. a\n2. b", "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(renumbered(c.in), q(c.out)) << c.in;
    // The caret keeps its place across the change.
    EXPECT_EQ(after(q("1. a\n1. b‸"), renumberNumberedLists), q("1. a\n2. b‸"));
}

TEST(ClassicEditing, HighlightPasses) {
    auto lines = [](const QString& text) {
        QStringList out;
        for (Range r : indentedCodeLines(text)) out << text.mid(r.location, r.length);
        return out;
    };
    // Under a list item the same indent means something else: four spaces are still content of the
    // item, while ten are code. A blank line counts as code when it stands between two code lines,
    // but not after a paragraph.
    EXPECT_EQ(lines("para\n\tcode\n"), QStringList{"\tcode\n"});
    EXPECT_EQ(lines("- item\n    sub\n"), QStringList{});
    EXPECT_EQ(lines("- item\n          deep\n"), QStringList{"          deep\n"});
    EXPECT_EQ(lines("    a\n\n    b\n"), (QStringList{"    a\n", "\n", "    b\n"}));
    EXPECT_EQ(lines("para\n\nx"), QStringList{});

    EXPECT_EQ(matchedBracketPositions("f(a(b)c)", {0, 8}), (std::vector<qsizetype>{1, 3, 5, 7}));
    EXPECT_TRUE(matchedBracketPositions("(a\n)", {0, 4}).empty());
    const QString quoted = R"(say "a \"b\" c" ok)";
    // The escaped quotes inside do not end the string: it opens at 4 and its eleven characters run
    // to the last unescaped quote at 14.
    EXPECT_EQ(quotedStrings(quoted, {0, quoted.size()}), (std::vector<Range>{{4, 11}}));
    // Apostrophes pair like any other quote, so the two at 3 and 13 make one range of eleven
    // characters.
    EXPECT_EQ(quotedStrings("don't say isn't", {0, 15}), (std::vector<Range>{{3, 11}}));
    // The zero-width space at 1 and the carriage return at 5 are marked; the tab at 3 and the
    // newline at 4 are not.
    EXPECT_EQ(gremlinPositions(QString("a\u200Bb\t\n\r"), {0, 6}), (std::vector<qsizetype>{1, 5}));
    // The window: 200 before the edited lines, up to 400 on from their start.
    const QString long1(1000, u'x');
    // The edited line starts at 1001 and ends, with its newline, at 1004. The window starts 200
    // earlier at 801 and runs to 801 + 403 = 1204, which is 200 past that end.
    EXPECT_EQ(editWindow(long1 + "\nab\n" + long1, {1001, 1}), (Range{801, 403}));
}

TEST(ClassicEditing, HugeAndHostileTextsStayLinear) {
    // None of the 100,000 brackets is closed, so a search that ran to the end for each of them
    // would take about 10^11 steps over the million letters behind.
    const QString brackets = QString(100000, u'(') + QString(1 << 20, u'a');
    // The one unescaped quote stands in the middle with no partner, and escaped quotes on both
    // sides tempt a scan to start over at each.
    const QString quotes = QString(R"(\")").repeated(100000) + "'" + QString(R"(\')").repeated(100000);
    QElapsedTimer timer;
    // Started once the long texts are built, so that making them does not count; the single limit
    // below covers the four calls together.
    timer.start();
    EXPECT_TRUE(matchedBracketPositions(brackets, {0, brackets.size()}).empty());
    EXPECT_TRUE(quotedStrings(quotes, {0, quotes.size()}).empty());
    // Position 200000 lies among the letters, past the last bracket, so there are openers before
    // it but no closer after it.
    EXPECT_TRUE(innermostDelimiter(brackets, 200000, nullptr, nullptr) == false);
    EXPECT_FALSE(renumberNumberedLists(QString("1. a\n").repeated(1000), {0, 0}) == std::nullopt);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
