// Carrying a source position over to the rendered wrapper HTML, and its helpers.
#include "app/pipeline/VTSourcePositionMapping.h"

#include "test_first_change_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Spliced into test texts to mark a caret. It must be absent from the expected skeletons, while
// its own index still counts in the position maps.
const QChar kCaret(VTCaretCharacter);

// Decodes the literal as UTF-8, so the indexes in these tables count UTF-16 units: "é" takes one,
// "😀" takes two.
QString q(const char* s) {
    return QString::fromUtf8(s);
}

}  // namespace

// The map holds one entry for each character of the compacted text, giving that character's index
// in the input HTML. The two must have equal length, or a later lookup lands on the wrong tag.
TEST(PositionMappingHelpers, CompactHTMLTable) {
    struct Case {
        const char* html;
        const char* compact;
        VTPositionMap map;
    };
    // Between two tags the closing '>' goes together with the whitespace: in "<p>a</p>\n<p>b</p>"
    // indexes 7 and 8 are dropped, so compact index 7 maps to 9. The same whitespace before plain
    // text stays, as the "<br>" row shows. An attribute goes with the space before it, so the '>'
    // of the h1 row, compact index 3, maps to 10. An unclosed comment swallows the rest, but an
    // unclosed quote outside a tag changes nothing.
    const Case cases[] = {
        {"", "", {}},
        {"<p>a</p>\n<p>b</p>",
         "<p>a</p<p>b</p>",
         {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"<h1 id=\"x\">T</h1>", "<h1>T</h1>", {0, 1, 2, 10, 11, 12, 13, 14, 15, 16}},
        {"a<!-- c -->b", "ab", {0, 11}},
        {"a<!-- never closed", "a", {0}},
        {"x id=\"open", "x id=\"open", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"<br>\n\ntext", "<br>\n\ntext", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"<b>x</b> <i>", "<b>x</b<i>", {0, 1, 2, 3, 4, 5, 6, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        // The stale 99 proves that the call replaces what the map held, even for empty input,
        // where the expected map is empty.
        VTPositionMap map{99};
        EXPECT_EQ(VTCompactHTMLWithIndexMap(q(c.html), &map), q(c.compact)) << c.html;
        EXPECT_EQ(map, c.map) << c.html;
    }
}

// An empty map means identity, capped at the third argument: 5 becomes 3, while 2 stays 2. With
// entries present, an index past the last one yields the third argument, so index 3 of a map of
// three gives 99.
TEST(PositionMappingHelpers, MappedIndexTable) {
    const VTPositionMap map{4, 7, 9};
    EXPECT_EQ(VTMappedIndex(5, {}, 3), 3);
    EXPECT_EQ(VTMappedIndex(2, {}, 3), 2);
    EXPECT_EQ(VTMappedIndex(0, map, 99), 4);
    EXPECT_EQ(VTMappedIndex(2, map, 99), 9);
    EXPECT_EQ(VTMappedIndex(3, map, 99), 99);
}

TEST(PositionMappingHelpers, CommentRangesAndPositionsOutsideThem) {
    // a0 b1 <!--x--> 2..9 c10 d11 <!--y--> 12..19 e20 f21
    const QString text = q("ab<!--x-->cd<!--y-->ef");
    // A range is a start and a length, and the length takes in both comment marks: "<!--x-->" is 8
    // characters from index 2.
    EXPECT_EQ(VTHTMLCommentRanges(text), (QList<VTRange>{{2, 8}, {12, 8}}));
    EXPECT_EQ(VTLengthOutsideComments(text), 6);
    // A position inside a comment collapses to the comment's start, so 2, 5 and 10 all give 2.
    // Position 15 lies in the second comment and gives 4, the letters a to d before it. A position
    // past the end is capped at the text length without comments, 6.
    const std::pair<qsizetype, qsizetype> positions[] = {{0, 0},  {2, 2},  {5, 2},  {10, 2},
                                                         {11, 3}, {15, 4}, {22, 6}, {100, 6}};
    for (const auto& [position, expected] : positions)
        EXPECT_EQ(VTIndexOutsideComments(text, position), expected) << position;

    EXPECT_TRUE(VTHTMLCommentRanges(QString()).isEmpty());
    EXPECT_EQ(VTLengthOutsideComments(QString()), 0);
    EXPECT_EQ(VTIndexOutsideComments(QString(), 3), 0);
    // An unclosed comment ends the scan and counts as text.
    EXPECT_EQ(VTHTMLCommentRanges(q("x<!--a-->y<!--b")), (QList<VTRange>{{1, 8}}));
    EXPECT_EQ(VTLengthOutsideComments(q("a<!--b")), 6);

    // The end of a range is exclusive: {2, 8} covers 2 to 9, so index 10, the letter c, is
    // outside.
    const QList<VTRange> ranges = VTHTMLCommentRanges(text);
    EXPECT_TRUE(VTIndexInRanges(text, 3, ranges));
    EXPECT_FALSE(VTIndexInRanges(text, 10, ranges));
    // The range {20, 5} would cover 22 by its numbers alone, but the text has 22 characters, so
    // index 22 names none of them and the answer is false.
    EXPECT_FALSE(VTIndexInRanges(text, 22, {{20, 5}}));  // at the text's end
    EXPECT_FALSE(VTIndexInRanges(text, 3, {}));
}

// In "a1 é-Z!" the characters a, 1 and Z count and é does not. The skeleton treats é differently
// and keeps it as a letter, so the two helpers must not be swapped for one another.
TEST(PositionMappingHelpers, AlphanumericCountIsAsciiOnly) {
    EXPECT_EQ(VTAlphanumericCount(q("a1 é-Z!")), 3);
    EXPECT_EQ(VTAlphanumericCount(q("¡—…")), 0);
    EXPECT_EQ(VTAlphanumericCount(QString()), 0);
}

// A link leaves its label and loses its address. An image with an empty label disappears entirely,
// while one with a label is handled like a link and keeps its '!'. Line breaks, tabs and repeated
// spaces become one space, and none is left at either end.
TEST(PositionMappingHelpers, AnchorPlainTextTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"See [the docs](http://x.com/a) now", "See the docs now"},
        {"![](img.png) after", "after"},
        {"![alt text](img.png)", "!alt text"},
        {"## Heading **bold** _it_ ~~s~~ `code`", "Heading bold it s code"},
        {"  many\n\n  spaces\t here ", "many spaces here"},
        {"[multi\nline](u)", "multi line"},
    };
    for (const auto& [markdown, plain] : cases)
        EXPECT_EQ(VTAnchorPlainText(q(markdown)), q(plain)) << markdown;
}

// A stretch of other characters between words becomes one space, mapped to the first character of
// that stretch: in "Hello, world!" the space maps to the comma at 5 and the w to 7. Stretches at
// the start or end leave nothing behind.
TEST(PositionMappingHelpers, AlphanumericSkeletonTable) {
    // The map points into the text with its caret character included, whereas the caret value is
    // an index into the skeleton. For "ab", caret, "cd" the map skips 2, and the caret is also 2
    // because it stands before the skeleton's c.
    struct Case {
        QString text;
        const char* skeleton;
        VTPositionMap map;
        std::optional<qsizetype> caret;
    };
    // With spaces on both sides of the caret the skeleton still has a single space, and the caret
    // falls after it, at 3. A combining accent is kept as part of its word, and an emoji acts as a
    // separator that spans two units, so the b after it maps to 3.
    const Case cases[] = {
        {q("Hello, world!"), "Hello world", {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}, std::nullopt},
        {q("  lead"), "lead", {2, 3, 4, 5}, std::nullopt},
        {q("ab") + kCaret + q("cd"), "abcd", {0, 1, 3, 4}, 2},
        {q("ab ") + kCaret + q(" cd"), "ab cd", {0, 1, 2, 5, 6}, 3},
        {q("ab") + kCaret, "ab", {0, 1}, 2},
        {kCaret + q("ab"), "ab", {1, 2}, 0},
        {q("no caret"), "no caret", {0, 1, 2, 3, 4, 5, 6, 7}, std::nullopt},
        {q("é1ü e\u0301"), "é1ü e\u0301", {0, 1, 2, 3, 4, 5}, std::nullopt},
        {q("a😀b"), "a b", {0, 1, 3}, std::nullopt},
    };
    for (const Case& c : cases) {
        VTPositionMap map;
        // Starts with a value no case expects, so a text without a caret passes only if the call
        // resets this to nullopt.
        std::optional<qsizetype> caret = -1;
        EXPECT_EQ(VTAlphanumericSkeleton(c.text, &map, kCaret, &caret), q(c.skeleton))
            << c.skeleton;
        EXPECT_EQ(map, c.map) << c.skeleton;
        EXPECT_EQ(caret, c.caret) << c.skeleton;
        // Without a caret (the page-sized case) the text and map are the same.
        if (!c.text.contains(kCaret)) {
            VTPositionMap plainMap{99};
            EXPECT_EQ(VTAlphanumericSkeleton(c.text, &plainMap), q(c.skeleton)) << c.skeleton;
            EXPECT_EQ(plainMap, c.map) << c.skeleton;
        }
    }
    // Both output arguments may be left out. A text made up of separators alone gives an empty
    // skeleton, not a lone space.
    EXPECT_EQ(VTAlphanumericSkeleton(q("x, y")), q("x y"));
    EXPECT_EQ(VTAlphanumericSkeleton(q(" ,; ")), QString());
    VTPositionMap map;
    EXPECT_EQ(VTAlphanumericSkeleton(q("ab, é-1 "), &map), q("ab é 1"));
    EXPECT_EQ(map, (VTPositionMap{0, 1, 2, 4, 5, 6}));
}

// The run map gives what a plain map of the same entries gives, after every kind of change:
// entries appended one by one or from another map, stretches replaced with the rest moved,
// the end cut off; every entry read, every value looked for, and its size a run's 8 bytes.
TEST(PositionMappingHelpers, RunMapAnswersAsThePlainMap) {
    // The fixed seed repeats the same engine sequence on each run, so a failing round number can
    // be reproduced with the same standard library.
    std::mt19937 random(20270102);
    std::uniform_int_distribution<int> percent(0, 99);
    // Rising entries with runs of every length, steps of every size and repeats.
    const auto rising = [&](size_t n, quint32 start) {
        std::vector<quint32> entries;
        quint32 v = start;
        for (size_t k = 0; k < n; ++k) {
            const int p = percent(random);
            // Out of 100 draws, 70 continue a run, 5 repeat the last value, 20 step by 2 to 8 and
            // 5 jump by 1095 to 1099. The value never falls, which std::lower_bound relies on
            // further down.
            v += p < 70 ? 1 : p < 75 ? 0 : p < 95 ? 2 + quint32(p % 7) : 1000 + quint32(p);
            entries.push_back(v);
        }
        return entries;
    };
    // The ASSERT macros return from this lambda only, not from the test, so the loops that call it
    // have to ask HasFatalFailure() themselves.
    const auto expectSameAs = [&](const VTRunPositionMap& runs, const std::vector<quint32>& plain, int round) {
        ASSERT_EQ(runs.size(), plain.size()) << round;
        size_t runCount = 0;
        for (size_t k = 0; k < plain.size(); ++k) {
            ASSERT_EQ(runs[k], plain[k]) << round << " entry " << k;
            // A run breaks wherever an entry is not its predecessor plus one, and a repeat breaks
            // it too: 5, 6, 6, 7 is two runs.
            if (k == 0 || plain[k] != plain[k - 1] + 1) ++runCount;
        }
        // Runs that meet are one run, wherever they came from.
        EXPECT_EQ(runs.runs(), runCount) << round;
        std::vector<quint32> copied(plain.size() + 1, 7);
        if (!plain.empty()) {
            // The percentage is at most 99, so the start is below the size and at least one entry
            // is copied. The last argument of copyTo is added to each copied entry, hence the
            // comparison with one less.
            const size_t from = size_t(percent(random)) * plain.size() / 100;
            runs.copyTo(from, plain.size() - from, copied.data(), -1);
            for (size_t k = from; k < plain.size(); ++k) ASSERT_EQ(copied[k - from], plain[k] - 1) << round;
        }
        // Going 3 beyond the last entry also probes values that no entry reaches, where the answer
        // must be the size. The step keeps the probes to about 300 however large the entries grow.
        const quint32 top = plain.empty() ? 10 : plain.back() + 3;
        for (quint32 value = 0; value <= top; value += 1 + top / 300)
            ASSERT_EQ(runs.lowerBound(value),
                      size_t(std::lower_bound(plain.begin(), plain.end(), value) - plain.begin()))
                << round << " value " << value;
    };
    for (int round = 0; round < 300; ++round) {
        VTRunPositionMap runs;
        std::vector<quint32> plain = rising(size_t(percent(random)) * 20, quint32(percent(random)));
        for (quint32 v : plain) runs.append(v);
        expectSameAs(runs, plain, round);
        for (int change = 0; change < 6 && !HasFatalFailure(); ++change) {
            // The upper bound is inclusive, so either end may equal the size. That makes empty
            // stretches, changes at the very end and whole-map replacements possible.
            std::uniform_int_distribution<size_t> at(0, plain.size());
            size_t from = at(random), to = at(random);
            if (from > to) std::swap(from, to);
            const int kind = percent(random) % 4;
            if (kind == 0) {
                runs.truncate(from);
                plain.resize(std::min(plain.size(), from));
            } else if (kind == 1) {
                // Another map's stretch appended, moved to follow the end.
                VTRunPositionMap other;
                const std::vector<quint32> more = rising(size_t(percent(random)) * 5, 0);
                other.append(more.data(), more.size());
                const size_t a = more.empty() ? 0 : size_t(percent(random)) * more.size() / 100;
                // The shift puts the appended entries above the current last one. With a last
                // entry of 50, a shift of 51 and a first entry of 0, the new entry is 51 and has
                // to join the existing run instead of opening another.
                const qint64 shift = plain.empty() ? 0 : qint64(plain.back()) + (percent(random) < 50 ? 1 : 9);
                // The second and third arguments are the start and the exclusive end of the
                // stretch in the other map, not a start and a count; the loop over the plain
                // vector below mirrors this.
                runs.append(other, a, more.size(), shift);
                for (size_t k = a; k < more.size(); ++k) plain.push_back(quint32(more[k] + shift));
            } else {
                // [from, to) replaced with entries between their neighbours, the rest moved on.
                const quint32 low = from > 0 ? plain[from - 1] + 1 : 0;
                std::vector<quint32> middle = rising(size_t(percent(random)) / 4, low);
                const quint32 high = middle.empty() ? low : middle.back() + 1;
                // Moves the entry at "to" to 0, 1 or 2 above the lowest value allowed there, so
                // the tail often touches the new middle. From 4, 5, 9, 10 with the 5 replaced by
                // nothing, low and high are 5 and the shift can be -4, leaving 4, 5, 6 as one run.
                // With no tail there is nothing to move.
                const qint64 shift = to < plain.size() ? qint64(high) - qint64(plain[to]) + percent(random) % 3 : 0;
                std::vector<quint32> next(plain.begin(), plain.begin() + qsizetype(from));
                next.insert(next.end(), middle.begin(), middle.end());
                for (size_t k = to; k < plain.size(); ++k) next.push_back(quint32(plain[k] + shift));
                // The same replacement is given either as a raw array or as another run map, and
                // both overloads must leave the same entries and the same joined runs.
                if (kind == 2) {
                    runs.replace(from, to, middle.data(), middle.size(), shift);
                } else {
                    VTRunPositionMap middleRuns;
                    middleRuns.append(middle.data(), middle.size());
                    runs.replace(from, to, middleRuns, shift);
                }
                plain = std::move(next);
            }
            // Compared after each change, not just at the end of the round, because the next
            // change builds on this state and would blur where a difference began.
            expectSameAs(runs, plain, round);
        }
        if (HasFatalFailure()) return;
    }
    // A page text's map: one run a stretch between tags, however long.
    VTRunPositionMap page;
    // Each tag's stretch is 40 consecutive entries and the next begins 50 higher, so 39 is
    // followed by 50 and a new run opens. The limit on bytes is twice the 8 bytes a run, leaving
    // room for spare capacity; 40000 plain 32-bit entries would take 160000.
    for (quint32 tag = 0; tag < 1000; ++tag)
        for (quint32 k = 0; k < 40; ++k) page.append(tag * 50 + k);
    EXPECT_EQ(page.size(), 40000u);
    EXPECT_EQ(page.runs(), 1000u);
    EXPECT_LE(page.bytes(), 2 * 8 * 1000u);
}

// ---- mapping a source position ----

TEST(PositionMapping, EmptyWrapperMapsEverythingToZero) {
    // Position 1000 lies far beyond the 16 characters of the source, so this also covers a
    // position out of range.
    for (qsizetype p : {0, 3, 1000})
        EXPECT_EQ(VTHTMLIndexForSourceIndex(QString(), q("some source text"), {}, p), 0);
    EXPECT_EQ(VTHTMLIndexForSourceIndex(q("<!-- only a comment -->"), q("text"), {}, 2), 0);
}

TEST(PositionMapping, ContextAcrossAnEntityAndABlockBoundary) {
    // "&amp;" is one space of page text and the paragraph break one line feed, so the words
    // around the change are found as they stand in the source.
    const QString wrapper = q("<p>alpha&amp;beta</p><p>gamma</p>");
    const QString source = q("alpha & beta\n\ngamma");
    // The empty runs mean there is no inserted text to search for, leaving the words on both sides
    // of the position to place it.
    EXPECT_EQ(VTHTMLIndexForSourceIndex(wrapper, source, {}, source.indexOf(q("gamma"))),
              wrapper.indexOf(q("gamma")));
}

// There is no left context at position 0, and scaling the position to the page length would give
// 0, before the heading. The words to the right have to move the result on to the paragraph.
TEST(PositionMapping, ChangeAtSourceStartFindsTheFirstMatchingWords) {
    const QString wrapper = q("<h1>Report</h1>\n<p>Intro words here and more text follows.</p>");
    const QString source = q("Intro words here and more text follows.");
    EXPECT_EQ(VTHTMLIndexForSourceIndex(wrapper, source, {}, 0), wrapper.indexOf(q("Intro")));
}

// Nothing follows the position, so the left words alone decide. The result is the index just after
// the last matched letter, where the first closing tag begins, and not the start of the next
// paragraph.
TEST(PositionMapping, ChangeAtSourceEndUsesTheLeftContext) {
    const QString wrapper = q("<p>Some final words of the text</p>\n<p>Appendix here</p>");
    const QString source = q("Some final words of the text");
    EXPECT_EQ(VTHTMLIndexForSourceIndex(wrapper, source, {}, source.size()),
              wrapper.indexOf(q("</p>")));
}

TEST(PositionMapping, InsertedTextAnchorsThePosition) {
    // The inserted sentence is found in the page even where the words around it repeat.
    const QString filler = q("<p>Plain repeated paragraph.</p>\n").repeated(20);
    const QString wrapper = filler + q("<p>A brand new sentence appears.</p>\n") + filler;
    const QString oldSource = q("Plain repeated paragraph.\n\n").repeated(40);
    const QString inserted = q("A brand new sentence appears.\n\n");
    // One paragraph with its blank line is 27 characters and there are 40 of them, so half of 1080
    // is 540, exactly 20 paragraphs. The insertion therefore falls on a paragraph boundary.
    const qsizetype at = oldSource.size() / 2;
    const QString source = oldSource.left(at) + inserted + oldSource.mid(at);
    // The equal and inserted runs joined in order spell out the new source, and the position
    // passed in is where the inserted run begins.
    const DiffRuns runs = {
        {DiffEqual, oldSource.left(at)}, {DiffInsert, inserted}, {DiffEqual, oldSource.mid(at)}};
    EXPECT_EQ(VTHTMLIndexForSourceIndex(wrapper, source, runs, at), wrapper.indexOf(q("A brand")));
}

TEST(PositionMapping, AnchorOccurringTwiceResolvesToTheOccurrenceNearerTheEstimate) {
    const QString phrase = q("repeated phrase here");
    const QString middle = q("<p>Some unrelated middle text.</p>\n").repeated(30);
    const QString wrapper =
        q("<p>") + phrase + q("</p>\n") + middle + q("<p>") + phrase + q("</p>\n");
    const QString sourceMiddle = q("Some unrelated middle text.\n\n").repeated(30);
    // Both rounds build the same source text; what differs is which copy of the phrase is marked
    // as inserted and the position. The choice between the two places in the page can thus come
    // from nothing else.
    for (bool second : {false, true}) {
        const QString before = second ? phrase + q("\n\n") + sourceMiddle : QString();
        const QString after = second ? QString() : q("\n\n") + sourceMiddle + phrase;
        const QString source = before + phrase + after;
        const DiffRuns runs = {{DiffEqual, before}, {DiffInsert, phrase}, {DiffEqual, after}};
        const qsizetype expected = second ? wrapper.lastIndexOf(phrase) : wrapper.indexOf(phrase);
        EXPECT_EQ(VTHTMLIndexForSourceIndex(wrapper, source, runs, before.size()), expected)
            << (second ? "second" : "first");
    }
}

TEST(PositionMapping, AnchorMissingFromThePageIsShortened) {
    // The page renders the inserted words slightly differently; a shorter anchor still occurs.
    const QString wrapper = q("<p>Intro.</p>\n<p>The quick brown fox sat.</p>");
    const QString inserted = q("quick brown foxes jumped");
    const QString source = q("Intro.\n\nThe ") + inserted + q(" sat.");
    const DiffRuns runs = {
        {DiffEqual, q("Intro.\n\nThe ")}, {DiffInsert, inserted}, {DiffEqual, q(" sat.")}};
    // 12 is the length of "Intro.\n\nThe ", the start of the inserted run. The page has "fox sat"
    // where the source has "foxes jumped", so the longest beginning of the insert that occurs is
    // "quick brown fox".
    EXPECT_EQ(VTHTMLIndexForSourceIndex(wrapper, source, runs, 12), wrapper.indexOf(q("quick")));
}

TEST(PositionMapping, ShortenedAnchorPrefersTheLongestFormFoundOverTheNearestShortOne) {
    // "quick brown" stands next to the change, "quick brown foxe" only far from it: the longer
    // form is tried first and wins; where the longer one stands twice, the nearer is taken.
    const QString far = q("<p>Some unrelated middle text.</p>\n").repeated(30);
    const QString farSource = q("Some unrelated middle text.\n\n").repeated(30);
    const QString inserted = q("quick brown foxes jumped");
    // With fromEnd set, the change sits at the end of the source and the last occurrence of the
    // expected text is the right one; otherwise the change is at the start and the first one is.
    struct Case {
        QString wrapper;
        QString expectedAt;
        bool fromEnd;
    };
    // In the first case the nearby "quick brown hen" loses to the distant "foxen". In the second,
    // two equally long matches stand near the top and the first is nearer. The third mirrors this
    // at the page's end, where the closest text, "quick brown.", is again the shorter form.
    const Case cases[] = {
        {q("<p>The quick brown hen sat.</p>\n") + far + q("<p>A quick brown foxen.</p>"),
         q("quick brown foxen"), false},
        {q("<p>quick brown foxen, quick brown foxen.</p>\n") + far + q("<p>quick brown fox.</p>"),
         q("quick brown foxen"), false},
        {q("<p>quick brown foxen.</p>\n") + far + q("<p>quick brown foxen.</p><p>quick brown.</p>"),
         q("quick brown foxen"), true},
    };
    for (const Case& c : cases) {
        const bool atEnd = c.fromEnd;
        // Putting the long unrelated text before or after the insert moves the proportional
        // estimate to the page's end or its start.
        const QString before = atEnd ? farSource : QString();
        const QString after = atEnd ? QString() : q(" sat.\n\n") + farSource;
        const QString source = before + inserted + after;
        const DiffRuns runs = {{DiffEqual, before}, {DiffInsert, inserted}, {DiffEqual, after}};
        const qsizetype expected =
            atEnd ? c.wrapper.lastIndexOf(c.expectedAt) : c.wrapper.indexOf(c.expectedAt);
        EXPECT_EQ(VTHTMLIndexForSourceIndex(c.wrapper, source, runs, before.size()), expected)
            << c.wrapper.left(40).toStdString();
    }
}

TEST(PositionMapping, PunctuationAndShortInsertsAreNeverAnchors) {
    // "--------" also occurs at the top of the page; used as an anchor it would pull the position
    // there. The words around the change put it in the second paragraph instead.
    const QString wrapper =
        q("<p>--------</p>\n<p>alpha beta gamma delta</p>\n<p>epsilon zeta eta theta</p>");
    const QString before = q("--------\n\nalpha beta gamma delta\n\nepsilon zeta ");
    const QString after = q("eta theta");
    // The inserts hold no ASCII letters or digits in the first case and two in the second, too few
    // to be searched for.
    for (const char* insert : {"-------- ", "a1 ........ "}) {
        const QString source = before + q(insert) + after;
        const DiffRuns runs = {{DiffEqual, before}, {DiffInsert, q(insert)}, {DiffEqual, after}};
        const qsizetype result = VTHTMLIndexForSourceIndex(wrapper, source, runs, before.size());
        // Strictly greater, since the change follows "epsilon zeta"; a match on the dashes at the
        // top would give index 3.
        EXPECT_GT(result, wrapper.indexOf(q("epsilon"))) << insert;
    }
}

// The inserted words do occur in the page, but inside the note list. The result must stop at or
// before that list, and must not fall back to the start of the page either.
TEST(PositionMapping, ChangeInTheFootnotesLandsInTheBody) {
    const QString wrapper =
        q("<p>Body text here.<sup id=\"fnref:1\"><a href=\"#fn:1\">1</a></sup></p>\n"
          "<div class=\"footnotes\">\n<hr>\n<ol>\n<li id=\"fn:1\">\n<p>Note text changed entirely."
          "</p>\n</li>\n</ol>\n</div>");
    const QString before = q("Body text here.[^1]\n\n[^1]: Note text ");
    const QString inserted = q("changed entirely");
    const QString source = before + inserted + q(".");
    const DiffRuns runs = {{DiffEqual, before}, {DiffInsert, inserted}, {DiffEqual, q(".")}};
    const qsizetype result = VTHTMLIndexForSourceIndex(wrapper, source, runs, before.size());
    EXPECT_GT(result, 0);
    EXPECT_LE(result, wrapper.indexOf(q("<div class=\"footnotes\"")));
}

TEST(PositionMapping, MatchesFarFromTheEstimateFallBackToTheEstimate) {
    // Each half of the context occurs only at the far ends of a long page, never together: the
    // proportional estimate (the page's middle) wins.
    const QString source = q("left side phrase one right side phrase two");
    const qsizetype p = source.indexOf(q(" right"));
    const QString filler = q("<p>") + q("zzzz ").repeated(5000) + q("</p>\n");
    const QString wrapper =
        q("<p>left side phrase one</p>\n") + filler + q("<p>right side phrase two</p>");
    const qsizetype result = VTHTMLIndexForSourceIndex(wrapper, source, {}, p);
    // The change is at 20 of 42 source characters, about 48 percent. On a page of 25064 characters
    // that is near 11900, well inside the limits of 7519 and 17544, while both phrases lie within
    // 30 characters of the ends.
    EXPECT_GT(result, wrapper.size() * 3 / 10);
    EXPECT_LT(result, wrapper.size() * 7 / 10);

    // On a short page the same matches lie within the tolerance and are used.
    const QString shortPage =
        q("<p>left side phrase one</p>\n<p>zzzz</p>\n<p>right side phrase two</p>");
    EXPECT_EQ(VTHTMLIndexForSourceIndex(shortPage, source, {}, p), shortPage.indexOf(q("right")));
}

// The windows around a change are found from the places of the shortest one: the same answer
// as searching the skeleton for every window, on skeletons where windows repeat, overlap, stand
// nowhere or only in part, and on one where the shortest stands too often to be listed.
TEST(PositionMapping, ContextWindowsFoundFromTheShortestAsFromEachSearch) {
    // The contexts meet at the change: left ends where right begins. Centre is where a match is
    // expected in the skeleton, and tolerance limits how far from it a match may lie. A null name
    // marks a random case.
    struct Case {
        const char* name;
        QString skeleton, left, right;
        qsizetype centre, tolerance;
    };
    const QString words = q("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu ");
    const QString repeated = words.repeated(40);
    // In this text of 800 characters a window of "abab" matches again two characters on, so
    // occurrences overlap and a search that jumps past each match would miss some.
    const QString overlapping = q("ab").repeated(400);
    // The case outside the tolerance puts the centre at 30000, far past the end of a skeleton of
    // 2680 characters. The last case has 160000 characters in which its pattern recurs every four.
    std::vector<Case> cases = {
        {"once", words + q("the edit stands here and nowhere else ") + words, q("the edit stands"),
         q(" here and nowhere else"), 10, 2000},
        {"nowhere", repeated, q("words that never occur in it"), q(" on either side at all"), 500, 2000},
        {"left side only", repeated + q("a unique left part"), q("a unique left part"),
         q(" followed by text found nowhere"), 100, 2000},
        {"right side only", q("text found nowhere before ") + repeated, q("something absent here"),
         q(" alpha beta gamma delta epsilon zeta eta theta"), 900, 2000},
        {"repeated, nearest to the centre", repeated, q("alpha beta gamma delta"),
         q(" epsilon zeta eta theta iota kappa"), 1300, 2000},
        {"repeated, outside the tolerance", repeated, q("delta epsilon zeta"), q(" eta theta iota kappa"),
         30000, 10},
        {"overlapping occurrences", overlapping, q("abababababab"), q("ababababababababab"), 377, 2000},
        {"overlapping, odd offset", q("b") + overlapping, q("babababa"), q("bababababababa"), 51, 2000},
        {"short sides", words, q("mu"), q(" alpha"), 0, 2000},
        {"empty left", repeated, QString(), q("theta iota kappa lambda mu alpha beta"), 2000, 2000},
        {"empty right", repeated, q("theta iota kappa lambda mu alpha beta"), QString(), 2000, 2000},
        {"too many places", q("a b ").repeated(40000), q("a b a b a b a b a b"), q(" a b a b a b a b a b a b"),
         70000, 2000},
    };
    // Random skeletons of few words, with contexts cut from them around a random caret and
    // changed at a random place or not at all.
    quint32 seed = 12345;
    // A small linear congruential generator: unsigned overflow wraps by definition, so the
    // sequence is the same on each platform. The low bits of such generators repeat quickly and
    // are shifted out. The bound must not be zero.
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    const QStringList vocabulary = {q("ab"), q("ba"), q("note"), q("one"), q("two"), q("3"), q("x")};
    std::vector<std::string> names;
    for (int k = 0; k < 300; ++k) {
        QString skeleton;
        const quint32 count = 20 + next(400);
        for (quint32 w = 0; w < count; ++w) skeleton += vocabulary[qsizetype(next(7))] + u' ';
        const qsizetype caret = qsizetype(next(quint32(skeleton.size())));
        const qsizetype from = std::max<qsizetype>(0, caret - qsizetype(next(70)));
        QString left = skeleton.mid(from, caret - from);
        QString right = skeleton.mid(caret, qsizetype(next(90)));
        // No word of the vocabulary contains a q, so a window that covers the changed place occurs
        // nowhere, while shorter windows that stop before it can still match.
        if (next(3) == 0 && !right.isEmpty()) right[qsizetype(next(quint32(right.size())))] = u'q';
        if (next(3) == 0 && !left.isEmpty()) left[qsizetype(next(quint32(left.size())))] = u'q';
        // Names are kept apart from the cases because a case holds a bare pointer, and growing
        // this vector could move the strings and leave such a pointer dangling.
        names.push_back("random " + std::to_string(k));
        // The elements of a braced list are evaluated from left to right, so the centre is drawn
        // before the tolerance and the sequence stays fixed.
        cases.push_back({nullptr, skeleton, left, right, qsizetype(next(quint32(skeleton.size()))),
                         qsizetype(next(2) ? 2000 : 40)});
    }
    qsizetype found = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Random cases follow the 12 written out above, so with 312 cases and 300 names the case
        // at index 12 takes the name at index 0.
        const std::string name = c.name ? std::string(c.name) : names[i - (cases.size() - names.size())];
        const std::optional<qsizetype> fast = VTSkeletonContextMatch(c.skeleton, c.left, c.right, c.centre, c.tolerance);
        // The final true asks for the separate search of each window, which serves as the
        // reference for the quicker way.
        const std::optional<qsizetype> slow =
            VTSkeletonContextMatch(c.skeleton, c.left, c.right, c.centre, c.tolerance, true);
        EXPECT_EQ(fast, slow) << name;
        found += fast.has_value();
    }
    // The table finds places as well as none.
    EXPECT_GT(found, 100);
    EXPECT_LT(found, qsizetype(cases.size()));
    // Agreement alone could hide an error shared by both ways, so two answers are fixed outright.
    // A match is reported as the place where the right context begins, not where the window does.
    EXPECT_EQ(VTSkeletonContextMatch(cases[0].skeleton, cases[0].left, cases[0].right, 10, 2000),
              cases[0].skeleton.indexOf(q(" here and nowhere")));
    EXPECT_EQ(VTSkeletonContextMatch(cases[1].skeleton, cases[1].left, cases[1].right, 500, 2000), std::nullopt);
}

// The markers of one render map from one source: each lands where a mapping of its own, with
// nothing kept from another, puts it, and a source changed after a mapping is read anew.
TEST(PositionMapping, MarkersOfOneSourceMapAsEachAlone) {
    const QString notes =
        q("<div class=\"footnotes\">\n<hr>\n<ol>\n<li id=\"fn:1\">\n<p>Alpha note words."
          "</p>\n</li>\n<li id=\"fn:2\">\n<p>Beta note words.</p>\n</li>\n</ol>\n</div>");
    const QString body =
        q("<p>First paragraph with several words.<sup id=\"fnref:1\"><a href=\"#fn:1\">1</a>"
          "</sup></p>\n<p>Second paragraph after a comment, more words.</p>\n"
          "<p>Last paragraph before the notes.<sup id=\"fnref:2\"><a href=\"#fn:2\">2</a>"
          "</sup></p>\n");
    const QString source =
        q("First paragraph with several words.[^1]\n\n<!-- a comment in the source -->\n\n"
          "Second paragraph after a comment, more words.\n\n"
          "Last paragraph before the notes.[^2]\n\n[^1]: Alpha note words.\n"
          "[^2]: Beta note words.\n");
    const QString plainSource = q("First paragraph with several words.\n\nSecond paragraph "
                                  "after a comment, more words.\n");
    const QString plainPage = q("<p>First paragraph with several words.</p>\n<p>Second "
                                "paragraph after a comment, more words.</p>\n");
    // Wrapper and source are references to the strings declared around here, so those must outlive
    // the cases, and the cases of one group pass the very same objects to the mapping.
    struct Case {
        const char* what;
        const QString& wrapper;
        const QString& source;
        const char* at;  // the marker stands before this text of the source
    };
    const QString withNotes = body + notes;
    // The order matters: one kept object goes through the page with notes first and then the page
    // without them, so what it holds from the first pair must not leak into the second.
    const Case cases[] = {
        {"text", withNotes, source, "several words"},
        {"after the comment", withNotes, source, "Second paragraph"},
        {"in the comment", withNotes, source, "comment in the"},
        {"near the note list", withNotes, source, "before the notes"},
        {"first note", withNotes, source, "Alpha note"},
        {"last note", withNotes, source, "Beta note"},
        {"source end", withNotes, source, nullptr},
        {"no notes", plainPage, plainSource, "after a comment"},
        {"no notes, start", plainPage, plainSource, "First"},
    };
    // A null text stands for the end of the source. A text that does not occur gives -1, which the
    // assertion in the loop catches before it is used as a position.
    const auto positionOf = [](const Case& c) {
        return c.at ? c.source.indexOf(q(c.at)) : c.source.size();
    };
    const auto alone = [&](const Case& c, const DiffRuns& runs) {
        VTKeptWrapperPageText fresh;
        return VTHTMLIndexForSourceIndex(c.wrapper, c.source, runs, positionOf(c), &fresh);
    };
    for (const bool withRuns : {false, true}) {
        VTKeptWrapperPageText kept;
        for (const Case& c : cases) {
            ASSERT_GE(positionOf(c), 0) << c.what;
            const qsizetype p = positionOf(c);
            // With runs, the whole rest of the source from the marker on counts as inserted; at
            // the source end that insert is empty.
            const DiffRuns runs = withRuns ? DiffRuns{{DiffEqual, c.source.left(p)},
                                                      {DiffInsert, c.source.mid(p)}}
                                           : DiffRuns{};
            const qsizetype expected = alone(c, runs);
            // Three calls must agree: with a new kept object, with the one shared by the earlier
            // cases, and with that argument left out.
            EXPECT_EQ(VTHTMLIndexForSourceIndex(c.wrapper, c.source, runs, p, &kept), expected)
                << c.what;
            EXPECT_EQ(VTHTMLIndexForSourceIndex(c.wrapper, c.source, runs, p), expected)
                << c.what;
            // In the body, whatever the source position.
            EXPECT_LE(expected, c.wrapper.indexOf(q("<div class")) < 0
                                    ? c.wrapper.size()
                                    : c.wrapper.indexOf(q("<div class")))
                << c.what;
        }
    }
    // The source edited in place after a mapping: its comment is gone and the mapping sees it.
    QString edited = source;
    VTKeptWrapperPageText kept;
    const qsizetype at = edited.indexOf(q("Second"));
    // The result is ignored; the call is there to fill the kept object from the source before it
    // is edited.
    VTHTMLIndexForSourceIndex(withNotes, edited, {}, at, &kept);
    const qsizetype comment = edited.indexOf(q("<!--"));
    // Four characters replace four, so the length and the position in "at" stay valid and a
    // comparison of lengths would notice nothing. Without its opening mark the former comment
    // counts as text, which changes what stands before "Second".
    edited.replace(comment, 4, q("xx--"));
    VTKeptWrapperPageText fresh;
    EXPECT_EQ(VTHTMLIndexForSourceIndex(withNotes, edited, {}, at, &kept),
              VTHTMLIndexForSourceIndex(withNotes, edited, {}, at, &fresh));
}
