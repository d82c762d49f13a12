// Page division, the normalisations that count as no change, the bounded diff and the choice
// of source change positions.
#include "test_first_change_support.h"

#include "app/pipeline/WideScans.h"
#include "platform/core/Regex.h"

#include <QDir>
#include <QRandomGenerator>

#include <functional>

#include <gtest/gtest.h>

using firstchange::q;

// Each row gives a page and the four parts expected from it. When the opening tag comes before an
// end comment in its usual capitals, the parts joined in page order give the page back: white
// space after the opening tag belongs to the opening, and the end comment starts the last part.
// When the page is divided at separators instead, the separators are dropped and the opening is a
// fixed text with a line break on both sides, even where the page has none.
TEST(FirstChangeSplit, DividesPagesIntoFourParts) {
    struct Case {
        const char* name;
        const char* html;
        bool ok;
        const char* before;
        const char* opening;
        const char* inner;
        const char* after;
    };
    const Case cases[] = {
        {"page builder layout",
         "<html><body>\n<div id=\"wrapper\">\n  <p>x</p>\n<!-- ##END VANTRY WRAPPER## "
         "--></div></body>",
         true, "<html><body>\n", "<div id=\"wrapper\">\n  ", "<p>x</p>\n",
         "<!-- ##END VANTRY WRAPPER## --></div></body>"},
        {"opening tag in another case", "a<DIV ID=\"Wrapper\">b<!-- ##END VANTRY WRAPPER## -->",
         true, "a", "<DIV ID=\"Wrapper\">", "b", "<!-- ##END VANTRY WRAPPER## -->"},
        {"empty inner part", "<div id=\"wrapper\">\n\n<!-- ##END VANTRY WRAPPER## -->", true, "",
         "<div id=\"wrapper\">\n\n", "", "<!-- ##END VANTRY WRAPPER## -->"},
        {"end comment first, divided at separators",
         "head\n<!-- ##END VANTRY WRAPPER## -->mid\n<div id=\"wrapper\">tail", true, "head",
         "\n<div id=\"wrapper\">\n", "mid", "tail"},
        {"end comment in another case",
         "x\n<div id=\"wrapper\">\nbody\n<!-- ##end vantry wrapper## -->\n</div>", true, "x",
         "\n<div id=\"wrapper\">\n", "\nbody", "\n</div>"},
        {"no wrapper", "<p>plain page</p>", false, nullptr, nullptr, nullptr, nullptr},
        {"opening tag only", "a\n<div id=\"wrapper\">\nb", false, nullptr, nullptr, nullptr,
         nullptr},
        {"empty page", "", false, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The outputs start with a text in them so that a failed split can't pass by leaving its
        // arguments untouched; it has to reset all four.
        QString before = q("stale"), inner = q("stale"), after = q("stale"), opening = q("stale");
        // The function takes its outputs as before, inner, after, opening, while the rows list
        // them in page order with the opening second. Keep this in mind when adding a row or an
        // output, since all of them are strings and a swap compiles.
        ASSERT_EQ(VTSplitVantryHTMLForDiff(q(c.html), &before, &inner, &after, &opening), c.ok)
            << c.name;
        if (!c.ok) {
            // The check is for null, not merely for empty, because an empty inner part is a valid
            // result of a successful split. The comparisons below can't tell the two apart, as a
            // null QString equals an empty one.
            EXPECT_TRUE(before.isNull() && inner.isNull() && after.isNull() && opening.isNull())
                << c.name;
            continue;
        }
        EXPECT_EQ(before, q(c.before)) << c.name;
        EXPECT_EQ(opening, q(c.opening)) << c.name;
        EXPECT_EQ(inner, q(c.inner)) << c.name;
        EXPECT_EQ(after, q(c.after)) << c.name;
    }
}

// The end is found however the page around it falls into the wide steps: after many "#" and "<"
// (note links), after look-alikes of both markers, beside a second opening, and at the very end.
TEST(FirstChangeSplit, EndFoundAtEveryPlaceAmongLookAlikes) {
    const QString end = q("<!-- ##END VANTRY WRAPPER## -->");
    // Each filler shares a beginning with one of the markers, or is a whole opening tag in
    // capitals. The first opening has to win over that second one, which then stays in the inner
    // part. None begins with white space, as that would be counted to the opening instead.
    const QString fillers[] = {q("<a href=\"#fn:1\">#</a>"), q("<!-- ##END VANTRY WRAPPEX## -->"),
                               q("<div id=\"wrappers\">"), q("<DIV ID=\"WRAPPER\">x"), q("<")};
    for (const QString& filler : fillers) {
        for (int count = 0; count <= 3; ++count) {
            // Nine paddings move the fillers and the end comment along by one unit at a time, so
            // every offset modulo eight is met. With no padding and no filler the inner part is
            // empty and the end comment directly follows the opening.
            for (int pad = 0; pad < 9; ++pad) {
                const QString inner = QString(pad, u'x') + filler.repeated(count);
                // The null text puts the end comment at the very end of the page, so a search that
                // needs further characters behind the marker would miss it.
                for (const QString& after : {q("</div></body></html>"), QString()}) {
                    const QString html = q("<html>\n<div id=\"wrapper\">\n") + inner + end + after;
                    QString before, got, rest, opening;
                    ASSERT_TRUE(VTSplitVantryHTMLForDiff(html, &before, &got, &rest, &opening))
                        << filler.toStdString() << count << "/" << pad;
                    EXPECT_EQ(before, q("<html>\n"));
                    EXPECT_EQ(opening, q("<div id=\"wrapper\">\n"));
                    EXPECT_EQ(got, inner) << filler.toStdString() << count << "/" << pad;
                    EXPECT_EQ(rest, end + after);
                }
            }
        }
    }
    // An end before the opening still divides the page at its separators.
    QString before, inner, after;
    // The inner part is what lies between the two separators, here the "b", and the line break
    // before the opening tag goes with the separator. The opening output is left out, which the
    // function allows.
    ASSERT_TRUE(VTSplitVantryHTMLForDiff(q("a\n<!-- ##END VANTRY WRAPPER## -->b\n<div id=\"wrapper\">c"),
                                         &before, &inner, &after));
    EXPECT_EQ(inner, q("b"));
}

TEST(FirstChangeSplit, FailureIsLoggedWithWhatWasFound) {
    firstchange::LogCapture log;
    // Both required outputs are null here, so the split must also work for a caller that only
    // wants to know whether it succeeds. The logged length is that of the whole page: 8 for the
    // paragraph and 31 for the end comment make 39.
    EXPECT_FALSE(
        VTSplitVantryHTMLForDiff(q("<p>x</p><!-- ##END VANTRY WRAPPER## -->"), nullptr, nullptr));
    EXPECT_TRUE(
        log.contains(q("[DiffMarker] Could not split preview HTML for diff markers "
                       "(sections=1 openFound=0 endFound=1 htmlLen=39)")))
        << log.lines().join(u'\n').toStdString();
}

TEST(FirstChangeNormalization, VolatileDetailsAreRemoved) {
    // The rows show the limits of each removal. Only the version part of a query goes, so
    // "?x=1&v=99" keeps "?x=1", while a question mark with nothing behind it goes too. A file URL
    // is cut down to the file name, but a relative path such as "pics/a.png" keeps its folder, so
    // moving an image between relative folders still counts as a change.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"<p>a</p><!-- note\n -->", "<p>a</p>"},
        {"<h2 id=\"intro-1\">T</h2>", "<h2>T</h2>"},
        {"<p>a</p>\n  <p>b</p>", "<p>a</p><p>b</p>"},
        {"<img src=\"a.png?v=123\">", "<img src=\"a.png\">"},
        {"<img src=\"a.png?x=1&v=99\">", "<img src=\"a.png?x=1\">"},
        {"<img src=\"a.png?\">", "<img src=\"a.png\">"},
        {"<img src=\"a.png\" width=\"100\" HEIGHT='50' style=\"x\" loading=\"lazy\" "
         "decoding=\"async\">",
         "<img src=\"a.png\">"},
        {"<img src=\"file:///Users/me/Pictures/a.png\">", "<img src=\"a.png\">"},
        {"<img src=\"pics/a.png\">", "<img src=\"pics/a.png\">"},
    };
    for (const auto& [html, normalized] : cases)
        EXPECT_EQ(VTNormalizedHTMLForDiffComparison(q(html)), q(normalized)) << html;
}

TEST(FirstChangeNormalization, FootnoteNumbersAndRandomIdentifiersAreNeutralised) {
    const std::pair<const char*, const char*> cases[] = {
        {"<a href=\"#fn:1\">1</a>", "<a href=\"#fn:12345\">1</a>"},
        {"<li id=\"fnref:23\">", "<li id=\"fnref:12345\">"},
        {"id=\"a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6\"",
         "id=\"12345678-1234-1234-1234-123456789012\""},
        {"fn: no number", "fn: no number"},
    };
    for (const auto& [html, neutral] : cases)
        EXPECT_EQ(VTNeutralizedFootnoteIdentifiers(q(html)), q(neutral)) << html;

    // Positions in the neutralised text carry back to the text as delivered.
    const QString html = q("<a href=\"#fn:1\">1</a> x <a href=\"#fn:123456\">2</a> after");
    // The list is filled with one entry for each replaced number, and it is what carries positions
    // back. The first number grows from one digit to five (+4) and the second shrinks from six to
    // five (-1), so text after both is shifted by 3 in all and the shifts must be summed with
    // their signs.
    QList<VTTextReplacement> replacements;
    const QString neutral = VTNeutralizedFootnoteIdentifiers(html, &replacements);
    EXPECT_EQ(replacements.size(), 2);
    // The last "<a" is the second link, which lies behind the first replacement only, as does "x
    // ". "after" lies behind both. Together they show that just the replacements before a position
    // are counted.
    for (const char* word : {"x ", "after", "<a"})
        EXPECT_EQ(VTPositionBeforeNeutralization(neutral.lastIndexOf(q(word)), replacements),
                  html.lastIndexOf(q(word)))
            << word;
    // Inside a replaced number: within the original number.
    const qsizetype inside = neutral.indexOf(q("12345")) + 3;
    // The number starts at 13 in both texts, so the position asked for is 16, in the middle of
    // "12345". The original number is a single digit, so an offset of 3 would run into the markup
    // behind it; the answer has to stop at 14, just after that digit.
    EXPECT_EQ(VTPositionBeforeNeutralization(inside, replacements), html.indexOf(q("fn:1")) + 4);
}

namespace {

// The comparison rules as regular expressions: the page normalisations must do exactly this.
QString referenceNormalization(const QString& html) {
    static const std::pair<const char*, const char*> kRules[] = {
        {R"re((?s)<!--.*?-->)re", ""},
        {R"re(\s+id="[^"]*")re", ""},
        {R"re((?s)>\s+<)re", "><"},
        {R"re(\?v=\d+)re", ""},
        {R"re(&v=\d+)re", ""},
        {R"re((\.(?:jpe?g|png|gif|svg|webp|pdf))\?(?=["'\s>]))re", "$1"},
        {R"re((?i)\s+(?:width|height|style|loading|decoding|fetchpriority)=["'][^"']*["'])re", ""},
        {R"re((?i)(src=["'])(?:file://[^"']*/)?([^/"'?#]+)(["']))re", "$1$2$3"},
    };
    QString text = html;
    // The text is replaced by its own result in each round, which is what makes the rules work in
    // sequence and not side by side on the delivered page.
    for (const auto& [pattern, replacement] : kRules)
        text = platform::Regex(q(pattern)).replaceAll(text, q(replacement));
    return text;
}

QString referenceNeutralization(const QString& html) {
    // Numbers are replaced before identifiers, and a text can tell the difference. In
    // "fn:12345678-aaaa-..." the eight digits become "12345", which is too short to begin an
    // identifier, so the rest is kept as it is. With identifiers first, the groups after it would
    // be made alike as well. The $1 keeps the "ref" where there is one.
    const QString numbers =
        platform::Regex(q(R"re(fn(ref)?:\d+)re")).replaceAll(html, q("fn$1:12345"));
    // The pattern has no word boundaries, so an identifier is also found inside a longer run of
    // word characters, and the characters left over on either side stay in the text.
    return platform::Regex(q(R"re(\w{8}-\w{4}-\w{4}-\w{4}-\w{12})re"))
        .replaceAll(numbers, q("12345678-1234-1234-1234-123456789012"));
}

// Joins between 1 and maxTokens pieces, drawn with repetition, so the result is not empty as long
// as the pieces aren't. The list must have at least one entry. Whole matches, broken ones and
// overlapping ones come about by chance from neighbouring pieces.
QString tokenSoup(QRandomGenerator& rng, const QStringList& tokens, int maxTokens) {
    QString out;
    const int n = 1 + int(rng.bounded(maxTokens));
    for (int i = 0; i < n; ++i) out += tokens[rng.bounded(int(tokens.size()))];
    return out;
}

}  // namespace

TEST(FirstChangeNormalization, PageScansAgreeWithTheirRegularExpressions) {
    // Beside the markup pieces there are many kinds of white space and a digit outside ASCII,
    // because the hand-written scan must draw the borders of \s and \d exactly where the regular
    // expressions do. Attribute names come in mixed case to check which rules ignore it.
    const QStringList htmlTokens = {q("<!--"),   q("-->"),     q(" "),       q("\n"),
                                    q("\t"),     q("\u00a0"),  q("\u2028"),  q("\v"),
                                    q("\u0085"), q("\f"),      q("id=\""),   q("\""),
                                    q("'"),      q(">"),       q("<"),       q("?v="),
                                    q("&v="),    q("12"),      q("٣"),       q(".png"),
                                    q(".jpg"),   q(".jpeg"),   q(".pdf"),    q("?"),
                                    q("width="), q("HEIGHT="), q("Style="),  q("fetchpriority="),
                                    q("src="),   q("SRC="),    q("file://"), q("File://"),
                                    q("/"),      q("a"),       q("#"),       q("x.svg"),
                                    q("=")};
    // These pieces sit on the border of \w: an accented letter, a combining mark, a superscript, a
    // Roman numeral, a joiner, and a letter that takes two UTF-16 units. The last one matters
    // because the groups are counted, so a scan that counts units and a pattern that counts
    // characters would disagree on the length.
    const QStringList idTokens = {
        q("fn:"), q("fnref:"), q("fn"),       q("ref"),  q(":"),
        q("-"),   q("abcd"),   q("abcdefgh"), q("1234"), q("123456789012"),
        q("é"),   q("_"),      q("\u200c"),   q("𝒜"),    q("²"),
        q("Ⅳ"),   q("٣"),      q("\u0301"),   q(" "),    q("x")};
    // The fixed seed gives the same texts on each run, so a failing round can be repeated. The
    // assertions stop at the first difference and print the text that caused it, which can be
    // turned into a row of its own.
    QRandomGenerator rng(2024);
    for (int round = 0; round < 20000; ++round) {
        const QString html = tokenSoup(rng, htmlTokens, 30);
        ASSERT_EQ(VTNormalizedHTMLForDiffComparison(html), referenceNormalization(html))
            << html.toStdString();
        const QString ids = tokenSoup(rng, idTokens, 40);
        ASSERT_EQ(VTNeutralizedFootnoteIdentifiers(ids), referenceNeutralization(ids))
            << ids.toStdString();
    }
}

TEST(FirstChangeNormalization, SourceNormalisationsTable) {
    struct Case {
        const char* name;
        // The function under test is part of the row, so one loop can serve several
        // normalisations. A function fits only if it takes one string by constant reference and
        // returns a string.
        QString (*function)(const QString&);
        const char* input;
        const char* output;
    };
    // The streaming comparison is coarser than the streaming diff. The diff keeps an image's
    // alternative text and path and drops the version query; the comparison keeps only the decoded
    // file name, with "img" for an empty target, so the same picture in another folder or with
    // another description compares equal. HTML image tags lose all their attributes there, the
    // source included. Lone "\r" and "\r\n" both become "\n".
    const Case cases[] = {
        {"asset folder", VTNeutralizedScrivenerAssetPaths,
         "![](0123ABCD-0000-1111-2222-333344445555-My_Doc-assets/img.png)",
         "![](VANTRY-SCRIV-ASSETS/img.png)"},
        {"asset folder needs the suffix", VTNeutralizedScrivenerAssetPaths,
         "0123ABCD-0000-1111-2222-333344445555-x", "0123ABCD-0000-1111-2222-333344445555-x"},
        {"line ends and trim", VTNormalizedSourceForStreamingDiff, "a\r\nb\rc \n", "a\nb\nc"},
        {"markdown image query", VTNormalizedSourceForStreamingDiff, "![x](pic.png?v=12) t",
         "![x](pic.png) t"},
        {"img tag query", VTNormalizedSourceForStreamingDiff, "<img src=\"a.png?v=5\">",
         "<img src=\"a.png\">"},
        {"image path cleaned", VTNormalizedMarkdownImagePaths, "![a](x/./y/../p.png#f)",
         "![a](x/p.png)"},
        {"not an image", VTNormalizedMarkdownImagePaths, "[a](x/./p.png)", "[a](x/./p.png)"},
        {"comparison names images by file", VTNormalizedSourceForStreamingComparison,
         "A ![a](file:///x/y/pic%20one.png?v=3) B", "A ![vantry-img:pic one.png]() B"},
        {"comparison empty target", VTNormalizedSourceForStreamingComparison, "![a]()",
         "![vantry-img:img]()"},
        {"comparison img tags", VTNormalizedSourceForStreamingComparison,
         " <img src=\"x\" width=3> ", "<img>"},
        {"empty", VTNormalizedSourceForStreamingComparison, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.function(q(c.input)), q(c.output)) << c.name;
}

TEST(FirstChangeNormalization, ImagePathTable) {
    // The pairs hold QString and not character pointers because the home folder is known only at
    // run time. Percent escapes are decoded only if the result makes sense: "%zz" isn't
    // hexadecimal and "%ff" alone isn't valid UTF-8, so both stay as written. A title behind the
    // path is kept while the path is cleaned, and a target that is nothing but a query is left
    // alone rather than made empty.
    const std::pair<QString, QString> cases[] = {
        {q("a/./b/../c.png"), q("a/c.png")},
        {q("~/p.png"), QDir::homePath() + q("/p.png")},
        {q("pic.png#frag"), q("pic.png")},
        {q("pic.png?v=1#frag"), q("pic.png")},
        {q("my%20pic.png"), q("my pic.png")},
        {q("bad%zz.png"), q("bad%zz.png")},
        {q("bad%ff.png"), q("bad%ff.png")},
        {q("x//y.png 'title'"), q("x/y.png 'title'")},
        {q("p.png \"A title\""), q("p.png \"A title\"")},
        {q("file:///tmp/a%20b.png"), q("/tmp/a b.png")},
        {q("?only=query"), q("?only=query")},
    };
    for (const auto& [target, normalized] : cases)
        EXPECT_EQ(VTNormalizedImagePath(target), normalized) << target.toStdString();
}

TEST(FirstChangeBoundedDiff, RefusesLargeDissimilarTextsAndLogsBothLengths) {
    firstchange::LogCapture log;
    VTTextDiffer differ;
    QRandomGenerator rng(5);
    QString a, b;
    // One text has only small letters and the other only capitals, so they share no character at
    // all. No common start, end or middle can make the problem smaller, and the refusal depends on
    // size and dissimilarity alone.
    for (int i = 0; i < 30000; ++i) a += QChar(char16_t('a' + rng.bounded(26)));
    for (int i = 0; i < 30000; ++i) b += QChar(char16_t('A' + rng.bounded(26)));
    // An empty list of runs is how a refusal is told. Callers have to check for it, since it can't
    // be read as "no difference" when the texts differ.
    EXPECT_TRUE(VTBoundedDiff(differ, a, b).isEmpty());
    EXPECT_TRUE(log.contains(
        q("[DiffMarker] skipping diff: inputs too dissimilar/large (oldLen=30000 newLen=30000)")));

    // One word changed, or a large block inserted: the changed middle is small or one-sided.
    QString c = a;
    // The capitals can't match any letter around them, so the shared start is exactly 15000 long
    // and the shared end 14996, leaving four characters on each side to compare even though the
    // texts are as long as the refused pair.
    c.replace(15000, 4, q("WORD"));
    const DiffRuns oneWord = VTBoundedDiff(differ, a, c);
    EXPECT_EQ(VTDiffRunsNewText(oneWord), c);
    // The old text has nothing between the shared start and end, so the 30000 new characters need
    // no search and size is no reason to refuse. As the two alphabets don't overlap, the runs have
    // just one possible border on each side and can be compared exactly.
    const QString inserted = a.left(12000) + b + a.mid(12000);
    const DiffRuns block = VTBoundedDiff(differ, a, inserted);
    EXPECT_EQ(block,
              (DiffRuns{{DiffEqual, a.left(12000)}, {DiffInsert, b}, {DiffEqual, a.mid(12000)}}));
    // Below the size limit even unrelated texts are compared.
    EXPECT_FALSE(VTBoundedDiff(differ, a.left(5000), b.left(5000)).isEmpty());
}

// Pages changed far apart at both ends are refused from parts of their compactions, as the
// compactions compared whole refuse them; where a part cannot tell (a change the compaction
// drops, a comment or a place that spans the parts), the whole pages are compared.
TEST(FirstChangeBoundedDiff, PagesChangedAtBothEndsRefusedFromPartsAsWhole) {
    VTTextDiffer differ;
    // The page must be long enough for the size limit to apply once both ends differ. The row with
    // 40 sections shows the same kind of change accepted on a short page.
    constexpr int kSections = 2600;
    // Section k of a page, through tweak (which may change it).
    const auto page = [](int sections, const std::function<QString(int, QString)>& tweak = {}) {
        QString t;
        for (int k = 0; k < sections; ++k) {
            QString s = QStringLiteral("<h2 id=\"s%1\">Section %1</h2>\n<p>Text of section %1 with "
                                       "<a href=\"#x%1\">a link</a> and <em>emphasis</em>.</p>\n")
                            .arg(k);
            t += tweak ? tweak(k, s) : s;
        }
        return t;
    };
    // Makes a tweak for page() that applies the change to the listed sections and hands the others
    // through as they are.
    const auto at = [](std::initializer_list<int> sections, const std::function<QString(QString)>& change) {
        // The numbers are copied because the returned function is called after this one has ended,
        // when the elements of the initializer list may be gone. The change is captured by value
        // for the same reason.
        const std::vector<int> which(sections);
        return [which, change](int k, QString s) {
            return std::find(which.begin(), which.end(), k) != which.end() ? change(s) : s;
        };
    };
    // Section 2596 of 0 to 2599 has three sections behind it, just as section 3 has three before
    // it, so the two changes lie equally close to their ends and nearly the whole page falls
    // between them.
    const int last = kSections - 4;
    const auto words = [](QString s) { return s.replace(QStringLiteral("Text of"), QStringLiteral("Words in")); };
    // A section with its note's reference, numbered from first on, and an identifier in it.
    const auto noted = [](int first, const std::function<QString(int, QString)>& tweak = {}) {
        return [first, tweak](int k, QString s) {
            // The note's number follows the section and moves with first, while the identifier
            // doesn't depend on first. Its last group starts from 100000000000 so that it has
            // twelve digits for each section, the length the identifier rule asks for.
            s += QStringLiteral("<p>See<sup><a href=\"#fn:%1\" id=\"fnref:%1\">note</a></sup> "
                                "<span data-k=\"a1b2c3d4-0000-1111-2222-%2\">k</span>.</p>\n")
                     .arg(first + k)
                     .arg(100000000000LL + k);
            // The tweak runs after the note has been added, so it can change the note and its
            // identifier as well as the section's own text.
            return tweak ? tweak(k, s) : s;
        };
    };
    // Changes the identifier but keeps the lengths of its groups, so the pages differ as delivered
    // and are equal once identifiers are neutralised.
    const auto anew = [](QString s) {
        return s.replace(QStringLiteral("a1b2c3d4-0000"), QStringLiteral("e5f6a7b8-9999"));
    };
    struct Case {
        const char* name;
        QString before, after;
        // A false fromParts doesn't mean that the diff is accepted, only that the parts didn't
        // settle it. A true one has to be matched by a true whole.
        bool fromParts, whole;  // refused from the parts, refused on the whole compactions
        // The same of the pages' neutralized forms (footnote numbers and identifiers made alike),
        // the parts told from the pages as they stand.
        bool neutralFromParts, neutralWhole;
    };
    // What decides a row is how much lies between the shared start and end of the compactions.
    // Changes at sections 3 and 2596 leave almost the whole page between them, so it is refused;
    // one change leaves a few words. Changed ids and spaces between tags are dropped by the
    // compaction, so those pages are equal and nothing is refused. Renumbered notes differ all
    // along in the plain columns, but are equal in the neutral ones unless real words change too.
    const QList<Case> cases = {
        {"changed near both ends", page(kSections), page(kSections, at({3, last}, words)), true, true, true, true},
        {"changed all along", page(kSections), page(kSections, [&](int k, QString s) { return k % 7 ? s : words(s); }),
         true, true, true, true},
        {"changed at one place", page(kSections), page(kSections, at({3}, words)), false, false, false, false},
        {"ids changed near both ends", page(kSections),
         page(kSections, at({3, last}, [](QString s) { return s.replace(QStringLiteral("id=\"s"), QStringLiteral("id=\"t")); })),
         false, false, false, false},
        {"spaces between tags changed near both ends", page(kSections),
         page(kSections, at({3, last}, [](QString s) { return s.replace(QStringLiteral("</h2>\n"), QStringLiteral("</h2>\n\n  ")); })),
         false, false, false, false},
        {"a comment from one end to the other", page(kSections),
         page(kSections, [&](int k, QString s) {
             // The comment opened in section 3 finds its end only in section 2596, so the
             // compaction loses everything in between. The change is then one long removal, which
             // the diff accepts, though the ends taken by themselves look like two separate
             // changes.
             return k == 3 ? s.replace(QStringLiteral("Text"), QStringLiteral("<!--Text"))
                           : k == last ? s.replace(QStringLiteral("Text"), QStringLiteral("-->Text")) : s;
         }),
         false, false, false, false},
        {"a comment from one end to the other, a letter before it changed", page(kSections),
         page(kSections, [&](int k, QString s) {
             // "Texts" is left visible before the comment and "Words in" after it, so the new page
             // has a little text of its own where the old one has thousands of sections. The new
             // side stays short, and the whole comparison still accepts it.
             return k == 3 ? s.replace(QStringLiteral("Text of"), QStringLiteral("Texts<!--Text of"))
                           : k == last ? s.replace(QStringLiteral("Text of"), QStringLiteral("-->Words in")) : s;
         }),
         false, false, false, false},
        {"comments in every section, one put in near the start", page(kSections, [](int k, QString s) { return s + QStringLiteral("<!-- %1 -->").arg(k); }),
         page(kSections, [&](int k, QString s) {
             // The section's own comment is added first, so the "<!--" put in at section 3 ends at
             // that section's "-->". The damage stays inside one section near the start, and the
             // parts are enough to refuse the page.
             s += QStringLiteral("<!-- %1 -->").arg(k);
             return k == 3 ? s.replace(QStringLiteral("Text"), QStringLiteral("<!--Text")) : k == last ? words(s) : s;
         }),
         true, true, true, true},
        {"an id left open near the start", page(kSections),
         page(kSections, [&](int k, QString s) {
             // Without its closing quote the id runs on to the next quote, the one that opens href
             // in the same section. The removal therefore swallows the heading and some text but
             // doesn't reach another section, so the parts can still tell.
             return k == 3 ? s.replace(QStringLiteral("id=\"s3\""), QStringLiteral("id=\"s3")) : k == last ? words(s) : s;
         }),
         true, true, true, true},
        {"notes renumbered all along", page(kSections, noted(1)), page(kSections, noted(2)), true, true, false, false},
        {"notes renumbered all along, changed near both ends", page(kSections, noted(1)),
         page(kSections, noted(2, at({3, last}, words))), true, true, true, true},
        {"identifiers made anew near both ends", page(kSections, noted(1)),
         page(kSections, noted(1, at({3, last}, anew))), true, true, false, false},
        {"a small page", page(40), page(40, at({1, 38}, words)), false, false, false, false},
    };
    for (const Case& c : cases) {
        const QString oldCompact = VTCompactHTMLWithIndexMap(c.before, nullptr);
        const QString newCompact = VTCompactHTMLWithIndexMap(c.after, nullptr);
        // An empty answer counts as a refusal only if the compactions differ. Equal ones have
        // nothing to compare, and without the first condition they could be mistaken for refused
        // pages.
        const bool whole = oldCompact != newCompact && VTBoundedDiff(differ, oldCompact, newCompact).isEmpty();
        const bool fromParts = VTCompactDiffRefusedFromParts(c.before, c.after);
        EXPECT_EQ(whole, c.whole) << c.name;
        EXPECT_EQ(fromParts, c.fromParts) << c.name;
        // This is the rule that makes the shortcut usable, and it goes one way only: the parts may
        // leave a refusal to the whole comparison, but may not refuse a page that the whole
        // comparison accepts.
        EXPECT_TRUE(!fromParts || whole) << c.name;
        // The marker positions say the same: none when refused.
        const bool none = VTHTMLLevelChangePositions(differ, c.before, c.after, {}).isEmpty();
        // There are two reasons for having no positions, a refused diff or compactions that are
        // equal, and the result alone doesn't say which.
        EXPECT_EQ(none, whole || oldCompact == newCompact) << c.name;
        const QString oldNeutral = VTNeutralizedFootnoteIdentifiers(c.before);
        const QString newNeutral = VTNeutralizedFootnoteIdentifiers(c.after);
        const QString oldNeutralCompact = VTCompactHTMLWithIndexMap(oldNeutral, nullptr);
        const QString newNeutralCompact = VTCompactHTMLWithIndexMap(newNeutral, nullptr);
        const bool neutralWhole = oldNeutralCompact != newNeutralCompact &&
                                  VTBoundedDiff(differ, oldNeutralCompact, newNeutralCompact).isEmpty();
        // The pages are passed as delivered and the last argument asks for the answer that their
        // neutralised forms would give. The check at the end of the loop holds it against those
        // forms themselves.
        const bool neutralFromParts = VTCompactDiffRefusedFromParts(c.before, c.after, true);
        EXPECT_EQ(neutralWhole, c.neutralWhole) << c.name;
        EXPECT_EQ(neutralFromParts, c.neutralFromParts) << c.name;
        EXPECT_TRUE(!neutralFromParts || neutralWhole) << c.name;
        // Told as from the neutralized pages themselves.
        EXPECT_EQ(neutralFromParts, VTCompactDiffRefusedFromParts(oldNeutral, newNeutral)) << c.name;
    }
}

TEST(FirstChangePositions, RunStartsAndChangePoints) {
    // "Intro " +"new words" " middle " -"old" +"x" " end <!-- " +"comment edit" " --> tail " +"!!"
    // "."
    const DiffRuns runs = {
        {DiffEqual, q("Intro ")},
        {DiffInsert, q("new words")},
        {DiffEqual, q(" middle ")},
        {DiffDelete, q("old")},
        {DiffInsert, q("x")},
        {DiffEqual, q(" end <!-- ")},
        {DiffInsert, q("comment edit")},
        {DiffEqual, q(" --> tail ")},
        {DiffInsert, q("!!")},
        {DiffEqual, q(".")},
    };
    // Deleted runs take no room in the new text: "Intro new words middle x end ...". The positions
    // are offsets into this text, so "x" is at 23 (6 + 9 + 8), with "old" not counted.
    const QString newText = VTDiffRunsNewText(runs);
    const qsizetype second = newText.indexOf(q("x end"));
    // Five changed runs give two starts. The deletion of "old" and the insertion of "x" touch and
    // count as one stretch, the edit inside the HTML comment can't be seen on the page, and "!!"
    // is punctuation only.
    EXPECT_EQ(VTSourceChangeRunStarts(runs, newText, false), (QList<qsizetype>{6, second}));
    EXPECT_EQ(VTSourceChangePoint(runs, newText, false, false), 6);
    // With the third argument set, the last qualifying start is chosen instead of the first, so 23
    // and not 6.
    EXPECT_EQ(VTSourceChangePoint(runs, newText, true, false), second);

    // A stretch whose first run does not qualify is marked at its first run that does.
    const DiffRuns mixed = {
        {DiffEqual, q("a ")}, {DiffInsert, q("--")}, {DiffDelete, q("word")}, {DiffEqual, q(" b")}};
    // The inserted "--" fills positions 2 to 4 but is only punctuation, so the stretch is marked
    // where the word was deleted, at 4, and not at its own beginning.
    EXPECT_EQ(VTSourceChangeRunStarts(mixed, VTDiffRunsNewText(mixed), false),
              (QList<qsizetype>{4}));

    // Only punctuation or only inside comments: nothing qualifies.
    const DiffRuns punctuation = {
        {DiffEqual, q("Hello world")}, {DiffDelete, q(".")}, {DiffInsert, q("!")}};
    EXPECT_TRUE(VTSourceChangeRunStarts(punctuation, q("Hello world!"), false).isEmpty());
    // With no qualifying run the result is an empty optional. Zero couldn't serve for that, as it
    // is a valid position at the start of the text.
    EXPECT_FALSE(VTSourceChangePoint(punctuation, q("Hello world!"), false, false).has_value());

    // Image changes count unless images are excluded.
    const DiffRuns image = {
        {DiffEqual, q("Text ![a](pic")}, {DiffInsert, q("2")}, {DiffEqual, q(".png) more")}};
    const QString imageText = VTDiffRunsNewText(image);
    // The inserted "2" stands behind the 13 characters of "Text ![a](pic", inside the image's
    // target. The same runs give no position when the fourth argument excludes images.
    EXPECT_EQ(VTSourceChangePoint(image, imageText, false, false), 13);
    EXPECT_FALSE(VTSourceChangePoint(image, imageText, false, true).has_value());
}

TEST(FirstChangePositions, ImageRangesListMarkdownImagesThenImgTags) {
    const QString text = q("<IMG src=\"a.png\"> and ![x](b.png) and ![](c\n.png) and <img\nsrc=d>");
    const QList<VTRange> ranges = VTMarkdownImageRanges(text);
    // The count is asserted because the lines below index into the list. The ranges are grouped by
    // kind and not sorted by place: the third one begins at 0, before the first, so a caller can't
    // search them as an ordered list. A line break inside a target or after the tag name doesn't
    // end an image.
    ASSERT_EQ(ranges.size(), 4);
    EXPECT_EQ(text.mid(ranges[0].location, ranges[0].length), q("![x](b.png)"));
    EXPECT_EQ(text.mid(ranges[1].location, ranges[1].length), q("![](c\n.png)"));
    EXPECT_EQ(text.mid(ranges[2].location, ranges[2].length), q("<IMG src=\"a.png\">"));
    EXPECT_EQ(text.mid(ranges[3].location, ranges[3].length), q("<img\nsrc=d>"));
}

TEST(FirstChangeSettings, ReadsTheThreeKeysWithTheirDefaults) {
    QStringList asked;
    // The reader passed in answers with the fallback it is given, so the fields show the built-in
    // defaults, and the recorded keys fix both their names and the order in which they are asked
    // for.
    const VTDiffMarkerSettings defaults =
        VTDiffMarkerSettings::read([&](const QString& key, bool fallback) {
            asked << key;
            return fallback;
        });
    EXPECT_EQ(asked, (QStringList{q("showDiffs"), q("showEditMarker"), q("reverseDiffOrder")}));
    EXPECT_TRUE(defaults.showDiffs);
    EXPECT_TRUE(defaults.showEditMarker);
    EXPECT_FALSE(defaults.reverseDiffOrder);
    // Answering with the opposite of each fallback shows that the fields take the reader's answer.
    // With the defaults alone, a field that ignored the reader would look right.
    const VTDiffMarkerSettings flipped =
        VTDiffMarkerSettings::read([](const QString&, bool fallback) { return !fallback; });
    EXPECT_FALSE(flipped.showDiffs);
    EXPECT_TRUE(flipped.reverseDiffOrder);
}

// The wide wrapper-opening search finds what the search between "=" finds, from every starting
// place, in every lane and in the tail, with the marker's letters in any case.
TEST(WideScans, WrapperOpeningsAsTheSearchBetweenEqualsFindsThem) {
    // Random joins of these give whole openings in several cases, broken ones and near misses. The
    // letter U+0157 has the same low byte as "W" (0x57), so a search that looked at the low bytes
    // of the units alone would take it for one.
    const QStringList pieces = {"<div id=\"wrapper\">", "<DIV ID=\"WRAPPER\">", "<div id=\"Wrapper\">",
                                "<div id=\"wrappe\">", "<a href=\"#w\">", "<div id=\"w", "<", "=", "\"", "w",
                                "W", "x", " ", "\u00E9", "<div class=\"wrapper\">", "\u0157"};
    QRandomGenerator random(91);
    int hits = 0;
    for (int sample = 0; sample < 3000; ++sample) {
        QString text;
        const int parts = int(random.bounded(0, 12));
        for (int i = 0; i < parts; ++i) text += pieces.at(int(random.bounded(pieces.size())));
        // The loop includes the text's own length as a starting place, where nothing is left to
        // read and nothing may be found. Empty texts come up too, as the number of pieces can be
        // 0.
        for (qsizetype from = 0; from <= text.size(); ++from) {
            // The reference search goes by the "=", which is at index 7 of the marker, and then
            // compares the characters around it.
            const qsizetype expected =
                vtscan::indexOfAround(text, QLatin1StringView("<div id=\"wrapper\">"), 7, from, true);
            ASSERT_EQ(VTNextWrapperOpening(text, from), expected) << qPrintable(text) << " from " << from;
            hits += expected >= 0;
        }
    }
    // Guards the test itself: if the pieces rarely formed an opening, the two searches would
    // mostly agree on finding nothing and the comparison would prove little.
    EXPECT_GT(hits, 10000);
}

// The wide shared-start length is the one a character-by-character walk finds, for a difference
// in every lane, in the tail, or none.
TEST(WideScans, SharedStartLengthAsTheWalkFindsIt) {
    for (qsizetype n = 0; n <= 40; ++n) {
        // Both strings have an equal "x" just behind the n characters being compared. A scan that
        // read beyond its limit would count it and answer n + 1.
        const QString a = QString(n, u'a') + u'x';
        // The last round, with differs equal to n, changes nothing and expects the full length n.
        // For n = 0 it is the only round.
        for (qsizetype differs = 0; differs <= n; ++differs) {
            QString b = a;
            if (differs < n) b[differs] = u'b';
            // The pointers are taken after the write above, because writing to b gives it a buffer
            // of its own, separate from the one it shared with a.
            const char16_t *pa = QStringView(a).utf16(), *pb = QStringView(b).utf16();
            const qsizetype expected = std::mismatch(pa, pa + n, pb).first - pa;
            ASSERT_EQ(VTSharedStartLength(pa, pb, n), expected) << n << " " << differs;
        }
    }
}
