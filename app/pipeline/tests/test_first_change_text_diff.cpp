// The character diff and its semantic clean-up behind the first-change markers.
#include "app/pipeline/VTTextDiff.h"

#include "test_first_change_support.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <chrono>

namespace {

DiffRun del(const char* t) {
    return DiffRun{DiffDelete, QString::fromUtf8(t)};
}
DiffRun ins(const char* t) {
    return DiffRun{DiffInsert, QString::fromUtf8(t)};
}
DiffRun eq(const char* t) {
    return DiffRun{DiffEqual, QString::fromUtf8(t)};
}

// Renders runs compactly for failure messages: turning "abc" into "abXc" prints as =[ab]+[X]=[c].
std::string describe(const DiffRuns& runs) {
    std::string out;
    for (const DiffRun& r : runs) {
        out += r.operation == DiffDelete ? "-" : r.operation == DiffInsert ? "+" : "=";
        out += "[" + r.text.toStdString() + "]";
    }
    return out;
}

// Runs must rebuild both texts, be non-empty and never repeat an operation back to back.
void expectWellFormed(const DiffRuns& runs, const QString& oldText, const QString& newText) {
    // Equal and deleted runs joined give the old text, equal and inserted runs the new one. For
    // =[ab]+[X]=[c] that is "abc" and "abXc".
    EXPECT_EQ(VTDiffRunsOldText(runs), oldText);
    EXPECT_EQ(VTDiffRunsNewText(runs), newText);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        EXPECT_FALSE(runs[i].text.isEmpty()) << describe(runs);
        if (i > 0) {
            EXPECT_NE(runs[i].operation, runs[i - 1].operation) << describe(runs);
        }
    }
}

// Counts a replacement on both sides: "cat" to "dog" adds 3 deleted and 3 inserted, so 6. The unit
// is the UTF-16 code unit, as in QString::size().
qsizetype changedLength(const DiffRuns& runs) {
    qsizetype n = 0;
    for (const DiffRun& r : runs)
        if (r.operation != DiffEqual) n += r.text.size();
    return n;
}

// The seed fixes the text, so a failing round can be reproduced. The twelve words average about
// 4.6 letters plus a separator, which is why callers pass size / 6 to get a text of roughly that
// many characters.
QString words(int count, quint32 seed) {
    static const char* kWords[] = {"alpha", "beta",  "gamma", "delta", "epsilon", "zeta",
                                   "eta",   "theta", "iota",  "kappa", "lambda",  "mu"};
    QRandomGenerator rng(seed);
    QString out;
    for (int i = 0; i < count; ++i) {
        out += QString::fromLatin1(kWords[rng.bounded(12)]);
        // Each 13th word ends a line, which gives longer texts real line structure. A text of 12
        // words or fewer has no newline at all.
        out += (i % 13 == 12) ? QStringLiteral("\n") : QStringLiteral(" ");
    }
    return out;
}

}  // namespace

TEST(TextDiff, ExactRunsForSmallEdits) {
    struct Case {
        const char* oldText;
        const char* newText;
        DiffRuns expected;
    };
    // The rows also fix conventions: two empty texts give no runs rather than one empty run, and a
    // replacement lists its deletion before its insertion.
    const Case cases[] = {
        {"", "", {}},
        {"same", "same", {eq("same")}},
        {"", "new", {ins("new")}},
        {"old", "", {del("old")}},
        {"abc", "abXc", {eq("ab"), ins("X"), eq("c")}},
        {"abXc", "abc", {eq("ab"), del("X"), eq("c")}},
        {"the cat sat", "the dog sat", {eq("the "), del("cat"), ins("dog"), eq(" sat")}},
        {"1234567890", "a1234567890b", {ins("a"), eq("1234567890"), ins("b")}},
        {"abc", "xyz", {del("abc"), ins("xyz")}},
    };
    // One differ serves all rows, so a result that depended on an earlier call would show up here
    // as well.
    VTTextDiffer differ;
    for (const Case& c : cases) {
        const QString a = QString::fromUtf8(c.oldText), b = QString::fromUtf8(c.newText);
        const DiffRuns runs = differ.diff(a, b);
        EXPECT_EQ(runs, c.expected) << c.oldText << " -> " << c.newText << ": " << describe(runs);
    }
}

TEST(TextDiff, RandomEditsRebuildBothTextsAtEveryGrain) {
    // Sizes on both sides of the direct character limit and of the line and word passes.
    VTTextDiffer differ;
    QRandomGenerator rng(7);
    for (int size : {40, 400, 4000, 40000}) {
        for (int round = 0; round < 6; ++round) {
            const QString a = words(size / 6, quint32(size + round));
            QString b = a;
            // Between 1 and 12 edits. An edit touches at most 30 characters (the removal), so the
            // limit of 120 per edit plus 40 leaves room for imprecise matching. At size 40000 with
            // 12 edits the limit is 1480, against tens of thousands for replacing the whole text.
            const int edits = 1 + int(rng.bounded(12));
            for (int e = 0; e < edits; ++e) {
                // The added 1 makes the end of the text a possible position, so an insertion can
                // also append.
                const qsizetype at = rng.bounded(int(b.size()) + 1);
                switch (rng.bounded(3)) {
                    case 0:
                        b.insert(at, QStringLiteral("inserted text\nhere"));
                        break;
                    case 1:
                        b.remove(at, 1 + rng.bounded(30));
                        break;
                    default:
                        b.replace(at, 5, QStringLiteral("REPL"));
                }
            }
            const DiffRuns runs = differ.diff(a, b);
            // The helper's expectations report the helper's own lines, so this trace is what ties
            // a failure to its size and round.
            SCOPED_TRACE(testing::Message() << "size " << size << " round " << round);
            expectWellFormed(runs, a, b);
            // The edits stay local: never a wholesale replacement of a large text.
            EXPECT_LT(changedLength(runs), edits * 120 + 40);
        }
    }
}

TEST(TextDiff, SurrogatePairsAndNonLatinTextRebuild) {
    VTTextDiffer differ;
    // The two emoji share their high surrogate and differ only in the low one, so a comparison by
    // code unit finds a common part that ends inside the pair. The Japanese greetings likewise
    // share their start and end but differ in the middle.
    const QString a = QString::fromUtf8("Grüße 😀 aus 東京, こんにちは");
    const QString b = QString::fromUtf8("Grüße 😃 aus 大阪, こんばんは");
    expectWellFormed(differ.diff(a, b), a, b);
}

TEST(TextDiff, DissimilarTextsStayBoundedAndCorrect) {
    // Two unrelated texts just under the size that callers refuse: the diff must come back fast
    // and still describe the change (as a replacement where a finer diff costs too much).
    VTTextDiffer differ;
    // Draws both texts alternately from one generator with a fixed seed, so the same n gives the
    // same pair and a larger n extends the smaller pair.
    const auto texts = [](int n) {
        QRandomGenerator rng(11);
        QString a, b;
        for (int i = 0; i < n; ++i) {
            a += QChar(char16_t('a' + rng.bounded(26)));
            b += QChar(char16_t('a' + rng.bounded(26)));
        }
        return std::make_pair(a, b);
    };
    const auto [a, b] = texts(19000);
    expectWellFormed(differ.diff(a, b), a, b);
    // Unrelated texts cost in proportion to their length, not to its square.
    EXPECT_TRUE(testsupport::growsLinearly([&](int n) {
        // Building the texts is timed together with the diff, but it is linear in n itself and so
        // does not distort the growth being measured.
        const auto [x, y] = texts(n);
        (void)differ.diff(x, y);
    }, 1200));

    VTTextDiffer tiny;
    // A tiny budget makes the differ give up early even on short texts. Only the rebuild and run
    // rules are checked, so the exact coarse result may change without breaking the test.
    tiny.comparisonBudget = 10;
    const QString c = QStringLiteral("kitten sitting on the mat");
    const QString d = QStringLiteral("sitting kitten under a hat");
    const DiffRuns coarse = tiny.diff(c, d);
    expectWellFormed(coarse, c, d);
}

TEST(TextDiffCleanup, SemanticCleanupTable) {
    struct Case {
        const char* name;
        DiffRuns input;
        DiffRuns expected;
    };
    // A folded equality goes into both the deletion and the insertion. In the row with "cd" and
    // "f", "cd" is longer than the "e" after it, but folding "f" first turns that side into "ef"
    // and "fg", and then "cd" folds too, giving "abcdef" and "cdfg". For overlaps, "xxx" is half
    // of a six-character edit and is split out, while "xx" in a five-character edit stays.
    const Case cases[] = {
        {"nothing to do", {}, {}},
        {"keeps a real equality",
         {del("ab"), ins("cd"), eq("12"), del("e")},
         {del("ab"), ins("cd"), eq("12"), del("e")}},
        {"keeps a long equality",
         {del("abc"), ins("ABC"), eq("1234"), del("wxyz")},
         {del("abc"), ins("ABC"), eq("1234"), del("wxyz")}},
        {"folds a small equality", {del("a"), eq("b"), del("c")}, {del("abc"), ins("b")}},
        {"folds an equality as long as its edits",
         {del("ab"), eq("cd"), del("e"), eq("f"), ins("g")},
         {del("abcdef"), ins("cdfg")}},
        {"folds nested small equalities",
         {ins("1"), eq("A"), del("B"), ins("2"), eq("_"), ins("1"), eq("A"), del("B"), ins("2")},
         {del("AB_AB"), ins("1A2_1A2")}},
        {"moves an edit to a word boundary",
         {eq("The c"), del("ow and the c"), eq("at.")},
         {eq("The "), del("cow and the "), eq("cat.")}},
        {"splits an overlap", {del("abcxxx"), ins("xxxdef")}, {del("abc"), eq("xxx"), ins("def")}},
        {"splits a reverse overlap",
         {del("xxxabc"), ins("defxxx")},
         {ins("def"), eq("xxx"), del("abc")}},
        {"keeps a small overlap", {del("abcxx"), ins("xxdef")}, {del("abcxx"), ins("xxdef")}},
    };
    VTTextDiffer differ;
    for (const Case& c : cases) {
        DiffRuns runs = c.input;
        // Taken before the clean-up because it rewrites runs in place. Comparing them afterwards
        // also catches an expected row that does not itself preserve the texts.
        const QString oldText = VTDiffRunsOldText(runs), newText = VTDiffRunsNewText(runs);
        differ.cleanupSemantic(runs);
        EXPECT_EQ(runs, c.expected) << c.name << ": " << describe(runs);
        EXPECT_EQ(VTDiffRunsOldText(runs), oldText) << c.name;
        EXPECT_EQ(VTDiffRunsNewText(runs), newText) << c.name;
    }
}

TEST(TextDiffCleanup, MergeTable) {
    struct Case {
        const char* name;
        DiffRuns input;
        DiffRuns expected;
    };
    // A common prefix moves into the equality before it: "abc" and "abd" after "x" leave "xab",
    // then "c" and "d". An edit slides when it ends or starts with its neighbour: "a", +"ba", "c"
    // becomes +"ab", "ac", and both forms read "ac" before and "abac" after.
    const Case cases[] = {
        {"joins runs of one kind",
         {eq("a"), eq("b"), del("c"), del("d"), ins("e"), ins("f")},
         {eq("ab"), del("cd"), ins("ef")}},
        {"delete before insert", {ins("x"), del("y"), eq("z")}, {del("y"), ins("x"), eq("z")}},
        {"factors out a common prefix and suffix",
         {eq("x"), del("abc"), ins("abd"), eq("y")},
         {eq("xab"), del("c"), ins("d"), eq("y")}},
        {"slides an edit left over an equality",
         {eq("a"), ins("ba"), eq("c")},
         {ins("ab"), eq("ac")}},
        {"slides an edit right over an equality",
         {eq("c"), ins("ab"), eq("a")},
         {eq("ca"), ins("ba")}},
        {"drops empty runs", {eq(""), ins("a"), del(""), eq("b")}, {ins("a"), eq("b")}},
    };
    for (const Case& c : cases) {
        DiffRuns runs = c.input;
        VTTextDiffer::cleanupMerge(runs);
        EXPECT_EQ(runs, c.expected) << c.name << ": " << describe(runs);
    }
}

TEST(TextDiffCleanup, CleanedUpRandomDiffsStillRebuildTheTexts) {
    VTTextDiffer differ;
    QRandomGenerator rng(3);
    for (int round = 0; round < 40; ++round) {
        QString a, b;
        const int n = 5 + int(rng.bounded(60));
        // Six symbols make chance matches frequent, giving the clean-up many small equalities to
        // fold, and the space, full stop and newline offer boundaries to move edits to.
        for (int i = 0; i < n; ++i) a += QChar(char16_t(" ab\nc."[rng.bounded(6)]));
        for (int i = 0; i < n; ++i) b += QChar(char16_t(" ab\nc."[rng.bounded(6)]));
        DiffRuns runs = differ.diff(a, b);
        differ.cleanupSemantic(runs);
        // Beyond rebuilding, this requires the clean-up to leave no empty runs and no neighbours
        // of the same kind.
        expectWellFormed(runs, a, b);
    }
}

// Told the common ends, the diff is the one it finds them for itself: equal and empty texts,
// changes at either end, and random edits at the sizes of the line and word passes.
TEST(TextDiff, DiffToldItsCommonEndsIsTheSame) {
    VTTextDiffer differ;
    // "aaaa" to "aaaaaa" is the case where a prefix and a suffix could claim the same characters,
    // and "ab" to "ba" has no common end at all.
    QList<std::pair<QString, QString>> pairs = {
        {"", ""}, {"", "abc"}, {"abc", ""}, {"same", "same"}, {"abc", "abcd"}, {"xabc", "abc"},
        {"aaaa", "aaaaaa"}, {"line one\nline two\n", "line one\nline 2\n"}, {"ab", "ba"},
    };
    QRandomGenerator rng(11);
    for (int size : {400, 40000}) {
        for (int round = 0; round < 4; ++round) {
            const QString a = words(size / 6, quint32(size * 3 + round));
            QString b = a;
            // The limit is drawn again before each pass, so the loop makes at least one and at
            // most six edits. Those draws share the generator with the edits, so changing the
            // condition changes the later texts.
            for (int e = 0; e < 1 + int(rng.bounded(6)); ++e)
                b.replace(rng.bounded(int(b.size()) + 1), int(rng.bounded(20)), QStringLiteral("changed\nwords"));
            pairs.append({a, b});
        }
    }
    for (const auto& [a, b] : pairs) {
        const qsizetype prefix = VTCommonPrefixLength(a, b);
        // Measured only past the prefix, so the two ends cannot overlap. For "aaaa" and "aaaaaa"
        // the prefix is 4, nothing is left of the first text and the suffix is 0; on the full
        // texts it would be 4 again.
        const qsizetype suffix = VTCommonSuffixLength(QStringView(a).mid(prefix), QStringView(b).mid(prefix));
        EXPECT_EQ(differ.diffWithCommonEnds(a, b, prefix, suffix), differ.diff(a, b)) << a.left(40).toStdString();
    }
}
