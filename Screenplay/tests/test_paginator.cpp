// The paginator with a table measurer (heights easy to work out by hand: a page holds 647
// points, a line is 12) and with the Courier measurer; and the Courier measurer itself.
#include <gtest/gtest.h>

#include "Screenplay/SPPaginator.h"
#include "Screenplay/tests/ScreenplayTestSupport.h"

using namespace sptest;

namespace {

// Columns of the table measurer: 59 for actions and headings, 34 for cues and speech, 29 for
// parentheticals.
SPElementRef element(sptext::View type, const std::string& text) {
    return SPElement::elementOfType(type, u(text));
}
SPElementRef action(int lines) {
    // The text has no spaces and no full stops, so it fills exactly `lines` rows and offers no
    // sentence end to split at.
    return element(sptype::kAction, std::string(std::size_t(59 * lines), 'a'));
}
SPElementRef cue(const char* name = "BOB") {
    return element(sptype::kCharacter, name);
}
SPElementRef speech(int lines) {
    // Like action(), this has no sentence mark, so a block holding it can be divided only between
    // elements. Use sentences() where a split inside the speech is wanted.
    return element(sptype::kDialogue, std::string(std::size_t(34 * lines), 'd'));
}
// `count` sentences of one line each (33 letters and a full stop).
std::string sentences(int count, char letter = 's') {
    // Each sentence is exactly 34 characters, one full row, so a count of rows that fit is also a
    // count of sentences that fit.
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(33, letter) + ".";
    return out;
}

// An action of `lines` one-line sentences (58 letters and a full stop).
SPElementRef actionSentences(int lines) {
    // Same height as action(lines), but with a possible break after each row.
    std::string out;
    for (int i = 0; i < lines; ++i) out += std::string(58, 'a') + ".";
    return element(sptype::kAction, out);
}

SPPaginator paginate(const SPElementList& elements,
                     std::shared_ptr<SPLineMeasurer> measurer = std::make_shared<TableMeasurer>()) {
    auto script = std::make_shared<SPScript>();
    // The elements go in directly, without a parser. The script shares them by pointer with the
    // caller, which lets tests check whether a page holds the very same element or a new one.
    script->elements = elements;
    SPPaginator paginator(script, std::move(measurer));
    // The constructor doesn't fill `pages`, and describePages reads that field directly, so the
    // pages have to be made here.
    paginator.paginate();
    return paginator;
}

// Each page as "Type: text", long texts shown by their length.
std::vector<std::vector<std::string>> describePages(const SPPaginator& p) {
    std::vector<std::vector<std::string>> out;
    for (const SPElementList& page : p.pages) {
        std::vector<std::string> lines;
        for (const SPElementRef& e : page) {
            // The length is in UTF-8 bytes, which equals the character count for the ASCII texts
            // used here. The filler repeats one pattern, so its length is enough to tell where a
            // text was cut.
            const std::string text = s8(e->elementText);
            lines.push_back(s8(e->elementType) + ": " +
                            (text.size() <= 16 ? text : std::to_string(text.size()) + " chars"));
        }
        out.push_back(lines);
    }
    return out;
}

using Pages = std::vector<std::vector<std::string>>;

}  // namespace

// Heights add up as 12 points a row plus a blank row of 12 above a block, unless it opens the
// page. Parentheticals and speech follow their cue without a blank row. The heading case misses by
// one point: 600 for 50 rows, 24 for the heading and 24 for the action make 648 against 647, so
// the heading leaves with its action.
TEST(SPPaginator, PlacesBlocksMovesAndSplitsThem) {
    // The four-line limit is 48 points. Cue and one-row speech after 51 rows end at 612 + 24 + 12
    // = 648, 1 over, and move together. The split before the parenthetical has 600 + 24 + 24 + 12
    // + 36 = 696, 49 over, just enough to divide the block.
    const struct {
        const char* what;
        SPElementList elements;
        Pages pages;
    } cases[] = {
        {"an empty script has no pages", {}, {}},
        {"one short action, no blank line above it on an empty page",
         {element(sptype::kAction, "He waits.")},
         {{"Action: He waits."}}},
        {"a page break ends its page",
         {action(2), element(sptype::kPageBreak, "==="), action(53)},
         {{"Action: 118 chars", "Page Break: ==="}, {"Action: 3127 chars"}}},
        {"synopses, sections, boneyards and empty texts are on no page",
         {element(sptype::kSynopsis, "later"), element(sptype::kSectionHeading, "Act"),
          element(sptype::kBoneyard, "old"), element(sptype::kAction, ""),
          element(sptype::kAction, "Here.")},
         {{"Action: Here."}}},
        {"a heading whose next element does not fit goes over with a page-break marker",
         {action(50), element(sptype::kSceneHeading, "INT. HOUSE"), action(1)},
         {{"Action: 2950 chars"}, {"Page Break: ", "Scene Heading: INT. HOUSE", "Action: 59 chars"}}},
        {"a block taller than an empty page stays on it", {action(60), action(1)},
         {{"Action: 3540 chars"}, {"Action: 59 chars"}}},
        {"a speech overflowing by under four lines moves with its cue",
         {action(51), cue(), speech(1)},
         {{"Action: 3009 chars"}, {"Character: BOB", "Dialogue: 34 chars"}}},
        {"split before a parenthetical: (MORE), and the cue continued",
         {action(50), cue(), speech(2), element(sptype::kParenthetical, "(quietly)"), speech(3)},
         {{"Action: 2950 chars", "Character: BOB", "Dialogue: 68 chars", "Character: (MORE)"},
          {"Character: BOB (CONT'D)", "Parenthetical: (quietly)", "Dialogue: 102 chars"}}},
        {"split inside a speech: the sentences that fit, and the rest with the tail",
         {action(40), cue(), element(sptype::kDialogue, sentences(20) + "bbb")},
         {{"Action: 2360 chars", "Character: BOB", "Dialogue: 374 chars", "Character: (MORE)"},
          {"Character: BOB", "Dialogue: 309 chars"}}},
        {"a speech that fits whole leaves an empty continuation",
         {action(40), cue(), element(sptype::kDialogue, sentences(5)),
          element(sptype::kParenthetical, "(quietly)"), speech(10)},
         {{"Action: 2360 chars", "Character: BOB", "Dialogue: 170 chars", "Character: (MORE)"},
          {"Character: BOB", "Dialogue: ", "Parenthetical: (quietly)", "Dialogue: 340 chars"}}},
        {"nothing stays behind: the repeated cue heads what moves",
         {action(46), cue(), element(sptype::kParenthetical, "(quietly)"), speech(10)},
         {{"Action: 2714 chars"},
          {"Character: BOB", "Parenthetical: (quietly)", "Dialogue: 340 chars"}}},
        {"a speech moved for want of room to split it keeps the action after it out of it",
         {action(47), cue(), speech(10), actionSentences(56)},
         {{"Action: 2773 chars"}, {"Character: BOB", "Dialogue: 340 chars"}, {"Action: 3304 chars"}}},
        {"a parenthetical right under the cue moves the block",
         {action(51), cue(), element(sptype::kParenthetical, std::string(87, 'p')), speech(2)},
         {{"Action: 3009 chars"}, {"Character: BOB", "Parenthetical: 87 chars", "Dialogue: 68 chars"}}},
    };
    // In the split inside a speech, 40 rows and the cue use 504 points. The 143 left hold 11 rows,
    // so 11 * 34 = 374 characters stay, and 9 sentences plus "bbb", 309 characters, go over. The
    // (MORE) row isn't charged: counting it would give 648 and leave room for only 10.
    for (const auto& c : cases) EXPECT_EQ(describePages(paginate(c.elements)), c.pages) << c.what;
}

TEST(SPPaginator, SplitsKeepTheScriptsOwnElementsAndEveryCharacter) {
    const SPElementRef bob = cue();
    const SPElementRef paren = element(sptype::kParenthetical, "(quietly)");
    SPPaginator p = paginate({action(50), bob, speech(2), paren, speech(3)});
    ASSERT_EQ(p.pages.size(), 2u);
    // The continued cue must be a new element. Adding (CONT'D) to the script's own cue would
    // change the script and show up again at the next pagination.
    EXPECT_EQ(s8(bob->elementText), "BOB");
    EXPECT_EQ(p.pages[0][1], bob);
    EXPECT_NE(p.pages[1][0], bob);
    EXPECT_EQ(p.pages[1][1], paren);

    // A speech that leaves nothing behind moves with its own cue.
    const SPElementRef alone = cue();
    p = paginate({action(46), alone, element(sptype::kParenthetical, "(quietly)"), speech(10)});
    ASSERT_EQ(p.pages.size(), 2u);
    // With no part left on the first page there is nothing to continue, so the original cue moves
    // and no copy is made.
    EXPECT_EQ(p.pages[1][0], alone);

    // Text after the last mark, and a line without a mark, belong to the neighbouring parts.
    for (const std::string& text :
         {sentences(20) + "bbb", "no mark here\n" + sentences(20), sentences(3) + "x\n" + sentences(17)}) {
        p = paginate({action(40), cue(), element(sptype::kDialogue, text)});
        ASSERT_EQ(p.pages.size(), 2u);
        // Joining the two halves must give back the exact text, so a character dropped or repeated
        // at the cut fails here, line breaks included.
        EXPECT_EQ(s8(p.pages[0][2]->elementText) + s8(p.pages[1][1]->elementText), text);
    }
}

TEST(SPPaginator, DualSpeechesShareTheirHeight) {
    // Side by side the second speech adds only what it is taller than the first, so an action
    // of 49 lines still fits below the pair.
    auto pair = [](bool dual) {
        // The first speech ends at 24 points and the action needs 12 + 588. Side by side the equal
        // second speech adds nothing, giving 624 of 647. One below the other it adds 36, giving
        // 660, and the action goes to a second page.
        SPElementList list{cue("ALICE"), speech(1), cue("BOB"), speech(1), action(49)};
        // Both cues carry the flag. The list is built anew in each call, so one run can't leave
        // its flags on the other's elements.
        list[0]->isDualDialogue = list[2]->isDualDialogue = dual;
        return paginate(list).pages.size();
    };
    EXPECT_EQ(pair(true), 1u);
    EXPECT_EQ(pair(false), 2u);
}

TEST(SPPaginator, PaginatesOnceAndAfreshEachTime) {
    // Counts the measuring calls and leaves the answers to the table, so a repeated layout shows
    // up as a higher count even when its pages are the same.
    struct Counting : TableMeasurer {
        int calls = 0;
        std::int64_t lineCount(sptext::View text, std::int64_t width) override {
            ++calls;
            return TableMeasurer::lineCount(text, width);
        }
    };
    auto measurer = std::make_shared<Counting>();
    auto script = std::make_shared<SPScript>();
    script->elements = {action(30), action(30)};
    SPPaginator p(script, measurer);
    EXPECT_EQ(p.numberOfPages(), 2u);
    const int calls = measurer->calls;
    EXPECT_EQ(p.numberOfPages(), 2u);
    EXPECT_EQ(p.pageAtIndex(1).size(), 1u);
    // An index past the last page gives an empty page, not an error.
    EXPECT_TRUE(p.pageAtIndex(2).empty());
    // numberOfPages and pageAtIndex reuse the finished pages, so the count hasn't moved.
    EXPECT_EQ(measurer->calls, calls);
    p.paginate();
    // An explicit paginate() replaces the old pages; appending to them would give 4.
    EXPECT_EQ(p.pages.size(), 2u);

    SPPaginator empty(std::make_shared<SPScript>());
    EXPECT_TRUE(empty.pageAtIndex(0).empty());
    EXPECT_EQ(empty.numberOfPages(), 0u);
}

TEST(SPPaginator, MarginsByType) {
    // The margin is asked for without a paginator, so it can't depend on a script or a measurer.
    EXPECT_EQ(SPPaginator::leftMarginForElement(*element(sptype::kLyrics, "~la")), 0);
    EXPECT_EQ(SPPaginator::leftMarginForElement(*element(sptype::kCharacter, "BOB")), 247);
    EXPECT_EQ(SPPaginator::leftMarginForElement(*element(sptype::kGeneral, "x")), 106);
}

TEST(SPCourierMeasurer, BreaksLinesLikeTheTextLayout) {
    const std::u16string emoji = u"\U0001F600";
    auto repeat = [](std::u16string_view s, int n) {
        std::u16string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Width 250 holds 34 characters and 430 holds 59. Seven words of four letters with six spaces
    // make 34 and fit; an eighth makes 39 and wraps. In "hi " and 40 letters, the long word leaves
    // "hi" alone on its row, then breaks into 34 and 6, three rows in all.
    const struct {
        const char* what;
        std::u16string text;
        std::int64_t width;
        std::int64_t lines;
    } cases[] = {
        {"empty", u"", 250, 0},
        {"short", u"BOB", 250, 1},
        {"a full column", std::u16string(34, u'a'), 250, 1},
        {"a long word breaks between characters", std::u16string(35, u'a'), 250, 2},
        {"seven words fill 34 columns", repeat(u"abcd ", 6) + u"abcd", 250, 1},
        {"the eighth wraps", repeat(u"abcd ", 7) + u"abcd", 250, 2},
        {"a long word starts a new line first", u"hi " + std::u16string(40, u'x'), 250, 3},
        {"white space at the end of a line hangs", std::u16string(34, u'a') + u"    ", 250, 1},
        {"hard breaks, an empty line between", u"a\n\nb", 250, 3},
        {"a break at the very end adds no line", u"a\n", 250, 1},
        {"a line break alone", u"\n", 250, 1},
        {"a surrogate pair is one character", repeat(emoji, 34), 250, 1},
        {"and the 35th wraps", repeat(emoji, 35), 250, 2},
        {"wider columns", std::u16string(59, u'a') + u" b", 430, 2},
        {"a zero-width column holds a character a line", u"abc", 0, 3},
    };
    SPCourierMeasurer m;
    // The width 0 case matters for more than its count: at least one character must go on each
    // row, or the loop over the text would not advance.
    for (const auto& c : cases) EXPECT_EQ(m.lineCount(c.text, c.width), c.lines) << c.what;
}

TEST(SPPaginator, RealLayoutSplitsALongSpeechWithoutLosingText) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "This is sentence number " + std::to_string(i) + " of it. ";
    text += "And a tail without an end";
    std::string filler;
    // Twelve words with their inner spaces fill 59 columns, so 300 words take 25 rows, or 300
    // points. After the cue, 323 points are left for a speech of 61 rows, which has to split once,
    // and the rest fits on page two.
    for (int i = 0; i < 300; ++i) filler += "word ";
    SPPaginator p = paginate({element(sptype::kAction, filler), cue("ALICE"),
                              element(sptype::kDialogue, text)},
                             std::make_shared<SPCourierMeasurer>());
    ASSERT_EQ(p.pages.size(), 2u) << describePages(p).size();
    const SPElementList& first = p.pages[0];
    // The action, the cue, the part of the speech that stays and (MORE). The checks below index
    // into both pages and rely on this count.
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(s8(first.back()->elementText), "(MORE)");
    EXPECT_EQ(s8(p.pages[1][0]->elementText), "ALICE");
    EXPECT_EQ(s8(first[2]->elementText) + s8(p.pages[1][1]->elementText), text);
}
