// CriticMarkup marks: inserting, finding, accepting and rejecting them.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <random>

#include "MarkdownEditing/CriticMarkup.h"
#include "Printers.h"
#include "platform/core/Regex.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::CriticMarkup;
using K = CriticMarkupKind;

namespace {

// "@" marks the caret; "[[" and "]]" the selection.
EditingContext contextOf(QString marked) {
    // With a marked selection, both bracket positions are taken before anything is removed. In "a
    // [[word]] b" the brackets open at 2 and close at 8, so the length is 8 - 2 - 2 = 4 and the
    // selection is (2, 4) in the bare text.
    const qsizetype open = marked.indexOf("[[");
    if (open >= 0) {
        const qsizetype close = marked.indexOf("]]");
        // The closing brackets go first; removing the opening ones first would shift them and make
        // the stored index wrong.
        marked.remove(close, 2);
        marked.remove(open, 2);
        return EditingContext(marked, TextRange(open, close - open - 2));
    }
    // Without a selection the text has to contain an "@": its index becomes an empty range at the
    // place where the sign stood.
    const qsizetype caret = marked.indexOf(u'@');
    marked.remove(caret, 1);
    return EditingContext(marked, TextRange(caret, 0));
}

QString applied(const EditingContext& context, const std::optional<TextEdit>& edit) {
    if (!edit) return "<none>";
    QString text = context.text;
    text.replace(edit->range.location, edit->range.length, edit->replacement);
    const TextRange sel = edit->selectedRange;
    if (sel.length == 0) return text.insert(sel.location, u'@');
    // The end mark is inserted before the start mark, because the start mark would push the end
    // two units to the right.
    text.insert(sel.end(), "]]");
    return text.insert(sel.location, "[[");
}

}  // namespace

// The order of the kinds matters as well as their names: the pattern test below pairs its patterns
// with this list by index. Raw values are matched by exact case, so "Addition" finds nothing.
TEST(CriticMarkup, Kinds) {
    QStringList raws;
    for (K kind : allCriticMarkupKinds()) {
        raws.append(rawValue(kind));
        EXPECT_EQ(criticMarkupKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(raws, (QStringList{"addition", "deletion", "highlight", "comment", "substitution"}));
    EXPECT_FALSE(criticMarkupKindFromRawValue("Addition"));
    EXPECT_EQ(opening(K::comment) + closing(K::comment), "{>><<}");
}

// An empty selection gets both delimiters with the caret between them, and selected text stays
// selected inside them. A substitution differs: the selection becomes the old half and the caret
// goes to the new one, while without a selection the caret starts in the old half.
TEST(CriticMarkup, Insert) {
    struct Case {
        K kind;
        QString before;
        QString after;
    };
    const Case cases[] = {
        {K::addition, "@", "{++@++}"},
        {K::highlight, "a [[word]] b", "a {==[[word]]==} b"},
        {K::comment, "[[two\nlines]]", "{>>[[two\nlines]]<<}"},
        {K::deletion, "x@", "x{--@--}"},
        {K::substitution, "a [[old]] b", "a {~~old~>@~~} b"},
        {K::substitution, "a @b", "a {~~@~>~~}b"},
    };
    for (const Case& c : cases) {
        const EditingContext context = contextOf(c.before);
        EXPECT_EQ(applied(context, insert(c.kind, context)), c.after) << c.before.toStdString();
    }
    // The 8 is made of 3 units for "{~~", 3 for "old" and 2 for "~>".
    const auto sub = insert(K::substitution, EditingContext("old", TextRange(0, 3)));
    EXPECT_EQ(sub->selectedRange, TextRange(8, 0));  // location + 8, after "~>"
}

// Marks of different kinds may nest, and both the outer and the inner one are listed, in order of
// their start. The last opener has no closer and yields no span.
TEST(CriticMarkup, SpansAcrossKindsAndLines) {
    const QString text = "{++x {==y==} z++} {--two\nlines--} {~~a~~>b~~} {++ open";
    const QList<Span> found = spans(text);
    ASSERT_EQ(found.size(), 4);
    EXPECT_EQ(found[0].kind, K::addition);
    EXPECT_EQ(found[0].inner, "x {==y==} z");
    EXPECT_EQ(found[1].kind, K::highlight);
    EXPECT_EQ(found[2].inner, "two\nlines");
    // The first "~>" after the opener separates the halves. In "a~~>b" it begins at the second
    // tilde, so the first tilde stays in the old half.
    EXPECT_EQ(found[3].substitutionOld, "a~");
    EXPECT_EQ(found[3].substitutionNew, "b");
    EXPECT_FALSE(found[0].substitutionNew);
    EXPECT_EQ(span(5, text)->kind, K::addition);  // the outer mark
    // A range includes its opening brace and excludes the position after the closing one: 17 units
    // cover positions 0 to 16.
    EXPECT_EQ(span(0, text)->range, TextRange(0, 17));
    EXPECT_FALSE(span(17, text));  // right after the closing "}"
}

// Accepting keeps additions, highlighted text and the new half of a substitution, and drops
// deletions and comments. Rejecting keeps deletions and the old half, and drops additions,
// comments and also highlights with their text.
TEST(CriticMarkup, Resolve) {
    const QString all = "a {++b++} c {--d--} e {~~f~>g~~} {==h==}{>>i<<}";
    const EditingContext everything(all, TextRange(0, 0));
    // The caret was at 0 before the edit; afterwards it stands behind the last resolved mark.
    EXPECT_EQ(applied(everything, acceptAll(everything)), "a b c  e g h@");
    EXPECT_EQ(applied(everything, rejectAll(everything)), "a  c d e f @");
    EXPECT_FALSE(acceptAll(EditingContext("no marks", TextRange(0, 0))));

    struct Case {
        bool accept;
        QString before;
        QString after;
    };
    // A caret resolves the outermost mark around it and leaves marks nested inside as text. Marks
    // of the same kind do not nest: "{++x {++y++} z++}" ends at the first "++}", so its content is
    // "x {++y" and a caret at the very end touches no mark. A selection resolves each mark it
    // overlaps, even partly.
    const Case cases[] = {
        {true, "{++x {==y@==} z++}", "x {==y==} z@"},
        {true, "{++x {++y++} z++}@", "<none>"},
        {true, "@{++x {++y++} z++}", "x {++y@ z++}"},
        {true, "a [[{--b--} c {++d]]++}", "a  c d@"},
        {false, "a [[{==b==} c]]", "a @ c"},
        {true, "{++a++}[[ b ]]{++c++}", "<none>"},  // touching a mark's boundary is not enough
        {true, "{++a++}@ b", "<none>"},
        {true, "{~~same~>same~~}@", "<none>"},
        {true, "{~~same~>same~~@}", "same@"},
        {false, "x {>>note<<@}", "x @"},
    };
    for (const Case& c : cases) {
        const EditingContext context = contextOf(c.before);
        EXPECT_EQ(applied(context, resolve(context, c.accept, false)), c.after)
            << c.before.toStdString();
    }
}

// The marks start at 2 and 12. A mark that starts exactly at the caret is passed over in both
// directions: forward from 2 goes to 12, backward from 12 goes to 2. Without this, repeated calls
// would stay on the same mark.
TEST(CriticMarkup, SelectAdjacentMark) {
    const QString text = "a {++b++} c {--d--} e";
    auto select = [&](qsizetype caret, bool backward) {
        const EditingContext context(text, TextRange(caret, 0));
        const auto edit = selectAdjacentSpan(context, backward);
        EXPECT_TRUE(edit && edit->isSelectionOnly());
        // A missing edit has already failed the expectation above; the empty range lets the
        // remaining checks run without reading an absent value.
        return edit ? edit->selectedRange : TextRange();
    };
    EXPECT_EQ(select(0, false), TextRange(2, 7));
    EXPECT_EQ(select(2, false), TextRange(12, 7));
    EXPECT_EQ(select(20, false), TextRange(2, 7));  // wraps to the first mark
    EXPECT_EQ(select(20, true), TextRange(12, 7));
    EXPECT_EQ(select(12, true), TextRange(2, 7));
    EXPECT_EQ(select(1, true), TextRange(12, 7));   // wraps to the last mark
    EXPECT_FALSE(selectAdjacentSpan(EditingContext("none", TextRange()), false));
}

// The marks are found by forward searches; on random texts of the delimiter characters they
// must be exactly the matches of the five patterns.
TEST(CriticMarkup, ScanAgreesWithThePatterns) {
    // The patterns stand in the order of allCriticMarkupKinds(), since k indexes both. The groups
    // are lazy, so a mark ends at its first closer, and [\s\S] lets it run across line breaks.
    const QString patterns[] = {"\\{\\+\\+([\\s\\S]*?)\\+\\+\\}", "\\{--([\\s\\S]*?)--\\}",
                                "\\{==([\\s\\S]*?)==\\}", "\\{>>([\\s\\S]*?)<<\\}",
                                "\\{~~([\\s\\S]*?)~>([\\s\\S]*?)~~\\}"};
    // Single characters produce broken and overlapping delimiters; the whole delimiters make
    // complete marks frequent enough to be compared.
    const QStringList pieces = {"{", "}", "+", "-", "=", ">", "<", "~", "a", "\n",
                                "{++", "++}", "{~~", "~>", "~~}"};
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 random(140);
    int total = 0;
    for (int round = 0; round < 5000; ++round) {
        QString text;
        const int length = int(random() % 16);
        for (int i = 0; i < length; ++i) text += pieces[int(random() % pieces.size())];
        QList<Span> expected;
        for (int k = 0; k < 5; ++k) {
            for (const platform::RegexMatch& m : platform::Regex(patterns[k]).allMatches(text)) {
                Span s;
                s.kind = allCriticMarkupKinds()[k];
                s.range = TextRange(m.start(), m.length());
                s.inner = m.captured(text, 1);
                // For a substitution the inner text is the old half alone, not everything between
                // the delimiters.
                if (k == 4) {
                    s.substitutionOld = s.inner;
                    s.substitutionNew = m.captured(text, 2);
                }
                expected.append(s);
            }
        }
        // The matches were gathered kind by kind, while spans() lists them by position.
        std::stable_sort(expected.begin(), expected.end(), [](const Span& a, const Span& b) {
            return a.range.location < b.range.location;
        });
        total += int(expected.size());
        ASSERT_EQ(spans(text), expected) << text.toStdString();
    }
    // Two empty lists also agree, so a minimum number of real marks has to have been compared.
    EXPECT_GT(total, 400);
}

// Each opener is repeated 100000 times without a closer. Searching to the end of the text anew
// from each one would take quadratic time. "{~~~>" covers the substitution that has its separator
// but no end.
TEST(CriticMarkup, UnclosedMarksStayLinear) {
    const QStringList openers = {"{++", "{--", "{==", "{>>", "{~~", "{~~~>"};
    QElapsedTimer timer;
    timer.start();
    for (const QString& opener : openers) {
        const QString text = opener.repeated(100000) + "x";
        EXPECT_TRUE(spans(text).isEmpty()) << opener.toStdString();
        EXPECT_FALSE(acceptAll(EditingContext(text, TextRange())));
    }
    const QString many = QString("{++a++} ").repeated(100000);
    EXPECT_EQ(spans(many).size(), 100000);
    // The edit reaches from the first mark to the last: 100000 letters and the 99999 spaces
    // between them. The space after the last mark lies outside it.
    EXPECT_EQ(acceptAll(EditingContext(many, TextRange()))->replacement.size(), 200000 - 1);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
