// The page scans against the searches and patterns they stand for, on random texts made of the
// pieces each one looks for (and its near misses, other cases and characters that fold).
#include "app/processing/PageScans.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "app/processing/CSSHelpers.h"
#include "app/processing/TextScanning.h"
#include "tests/support/QtPrinters.h"
#include "platform/core/Regex.h"

using platform::Regex;

namespace {

// Draws with replacement, so a piece can stand next to itself or join its neighbour into a new
// mark. The callers use fixed seeds, so a failing text comes up again on the next run. The list
// must not be empty.
QString randomText(QRandomGenerator& random, const QStringList& pieces, int maxPieces) {
    QString text;
    // The upper bound is left out of the range, so the + 1 lets maxPieces itself come up. A count
    // of 0 gives an empty text, which the scans must take as well.
    const int count = int(random.bounded(maxPieces + 1));
    for (int i = 0; i < count; ++i) text += pieces.at(int(random.bounded(pieces.size())));
    return text;
}

// Whole marks stand beside fragments that only become marks when they meet: "<h", "1" and " id=\""
// in a row open a heading. U+017F (long s) folds to s and U+212A (Kelvin sign) folds to k, so a
// search that ignores case accepts them inside "style", "link" and VTSPACE.
const QStringList& pagePieces() {
    static const QStringList pieces = {
        "<", ">", "\"", "=", "-", "!", " ", "\n", "\r", "\u2028", "a", "Z", "?", ",", ";", ".",
        "_", "~", "%", "\u00E9", "\u00A0", "\u017F", "\u212A", "k", "K", "y", "Y", "<h", "h",
        "1", "3", "6", "7", " id=\"", "id=", "\">", "<h2 id=\"", "<H2 id=\"", "<h0 id=\"",
        "markdown=\"", "markdown", "Markdown=\"", "<!-", "<!--", "-->", "VTSPACE", "vtspace",
        "VT\u017FPACE", "<!--VTSPACE-->", "<!--vtspace-->", "<link", "<LINK", "<lin\u212A",
        "<style", "<STYLE", "<\u017Ftyle", "<styl", "<l", "<s", "PAUSE:", "TOC", "break",
        "BREAK", " max2", "\t", "x", ":", "<span style=\"display:none\"></span>",
        "<span style=\"display:none\">", "</span>", "display:none"};
    return pieces;
}

// The stylesheet guard as it was: every "<", then the name.
bool stylesheetTagByEveryTag(const QString& html) {
    for (qsizetype p = html.indexOf(u'<'); p >= 0; p = html.indexOf(u'<', p + 1)) {
        // Five characters are enough for the longer name, "style". Near the end of the page the
        // view is just shorter, and startsWith then says no. Only the beginning is compared, so
        // "<linkx" counts as a tag too.
        const QStringView name = QStringView(html).mid(p + 1, 5);
        if (name.startsWith(u"link", Qt::CaseInsensitive) ||
            name.startsWith(u"style", Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// fixHeaderID as the pattern over the whole page gives it.
QString fixHeaderIDByPattern(const QString& html) {
    // The lazy group ends at the first quote that is followed by ">", so an id may hold a lone
    // quote: in <h2 id="a"b"> the id is a"b.
    static const Regex heading(QStringLiteral(R"re(<(h[1-6]) id="(.*?)">)re"));
    return heading.replaceAll(html, [&html](const platform::RegexMatch& m) {
        QString id = m.captured(html, 2);
        // The punctuation goes before the trailing hyphens, because removing it can bring a hyphen
        // to the end: "a-?" becomes "a-" and then "a". In the other order the hyphen would stay.
        id.remove(QRegularExpression(QStringLiteral("[?!,;]")));
        while (id.endsWith(u'-')) id.chop(1);
        // Both values go in with one arg call, so a percent sign and digit in the encoded id, as
        // in "%3A", are not read as a place marker.
        return QStringLiteral("<%1 id=\"%2\">")
            .arg(m.captured(html, 1), VTNSString::URLEncodedString(id));
    });
}

}  // namespace

// Compares each scan with the plain search it must agree with, both for yes and for no. The trace
// prints the random text when a comparison fails.
TEST(PageScans, LiteralChecksAnswerAsTheSearchesTheyReplace) {
    QRandomGenerator random(16);
    // The pattern stops at the opening quote of the id, so a heading counts even if its id is
    // never closed. Levels 0 and 7 do not match.
    const Regex headingStart(QStringLiteral(R"re(<h[1-6] id=")re"));
    for (int round = 0; round < 4000; ++round) {
        const QString html = randomText(random, pagePieces(), 40);
        SCOPED_TRACE(html.toStdString());
        EXPECT_EQ(pagescan::holdsMarkdownAttribute(html),
                  html.contains(QLatin1String("markdown=\"")));
        EXPECT_EQ(pagescan::mayHoldStylesheetTag(html), stylesheetTagByEveryTag(html));
        // One call answers three questions about the page, and each answer is checked against its
        // own search. The markdown attribute is also asked for separately above, so the two
        // functions are held to the same result.
        const pagescan::FinishingMarks marks = pagescan::findFinishingMarks(html);
        EXPECT_EQ(marks.markdownAttribute, html.contains(QLatin1String("markdown=\"")));
        EXPECT_EQ(marks.spaceComment,
                  html.contains(QLatin1String("<!--VTSPACE-->"), Qt::CaseInsensitive));
        EXPECT_EQ(marks.emptyHiddenSpan, html.contains(pagescan::kEmptyHiddenSpan));
        QList<qsizetype> expected, found;
        for (const platform::RegexMatch& m : headingStart.allMatches(html)) expected << m.start();
        // The search starts again one character after each hit. A match holds only one "<", so
        // matches cannot overlap and this walk must give the same starts as allMatches, in the
        // same order.
        for (qsizetype at = pagescan::nextHeadingWithId(html, 0); at >= 0;
             at = pagescan::nextHeadingWithId(html, at + 1))
            found << at;
        EXPECT_EQ(found, expected);
    }
}

TEST(PageScans, HeadingIdsComeOutAsThePatternMakesThem) {
    QRandomGenerator random(21);
    // Letters, digits and marks that stay as written are mixed with the four that are removed,
    // with characters that need encoding, and with a quote, a line break and ">", which can end or
    // break the tag early.
    const QStringList idPieces = {"a", "Z", "1", "-", ".", "_", "~", "?", "!", ",", ";",
                                  "\u00E9", "%", " ", "\"", "\n", ">"};
    for (int round = 0; round < 4000; ++round) {
        QString html = randomText(random, pagePieces(), 20);
        // Adds none to three headings. Their level runs from 0 to 7, so some are near misses that
        // must be left alone.
        for (int heading = int(random.bounded(4)); heading > 0; --heading)
            html += "<h" + QString::number(random.bounded(8)) + " id=\"" +
                    randomText(random, idPieces, 6) + "\">" + randomText(random, pagePieces(), 4);
        SCOPED_TRACE(html.toStdString());
        // The pattern does not touch links, though fixHeaderID does. The random pieces contain no
        // href, so the two can still be compared letter for letter.
        EXPECT_EQ(VTNSString::fixHeaderID(html), fixHeaderIDByPattern(html));
    }
    // Ids kept as written, and ids mended.
    const QString page = "<h2 id=\"plain.id_1~\">A</h2>\n<h3 id=\"what?-\">B</h3><h4 id=\"why\">";
    // "plain.id_1~" needs no change. "what?-" loses the question mark and then the hyphen that is
    // now last.
    EXPECT_EQ(VTNSString::fixHeaderID(page),
              "<h2 id=\"plain.id_1~\">A</h2>\n<h3 id=\"what\">B</h3><h4 id=\"why\">");
    // The letter é is encoded as its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(VTNSString::fixHeaderID("<h1 id=\"caf\u00E9s\">x"), "<h1 id=\"caf%C3%A9s\">x");
    // Links to a renamed heading follow it; others stay.
    EXPECT_EQ(VTNSString::fixHeaderID("<p><a href=\"#note:one\">1</a> <a href=\"#other:\">2</a></p>"
                                      "<h2 id=\"note:one\">N</h2><a href=\"#note:one\">3</a>"),
              "<p><a href=\"#note%3Aone\">1</a> <a href=\"#other:\">2</a></p>"
              "<h2 id=\"note%3Aone\">N</h2><a href=\"#note%3Aone\">3</a>");
}

// A "no" lets the comment pass skip a comment, so it must never be wrong.
TEST(PageScans, CommentCheckNeverMissesAPauseOrTableOfContents) {
    // Two or more hyphens may stand on either side, white space may surround the words, and case
    // is ignored. The second pattern also takes up to two depth options after TOC, such as " max2
    // min-1".
    const Regex pause(QStringLiteral("(?si:<!-{2,}\\s*PAUSE:\\s*(\\d+)\\s*-{2,}>)"));
    const Regex toc(QStringLiteral(
        "(?si:<!-{2,}\\s*TOC\\s*( (?:min|max)-?\\d)?( (?:min|max)-?\\d)?\\s*-{2,}>)"));
    const QStringList pieces = {"-", "--", " ", "\u00A0", "\u2003", "\t", "\n", "PAUSE:",
                                "pause:", "P", "TOC", "toc", " max2", " min-1", "3", "x",
                                "VTCODEBLOCK", "\u017F"};
    QRandomGenerator random(79);
    int markers = 0;
    for (int round = 0; round < 20000; ++round) {
        // The fixed start has a single hyphen, so the first piece must supply another before
        // either pattern can match: "-", "PAUSE:" and "3" give <!--PAUSE:3-->.
        const QString comment = "<!-" + randomText(random, pieces, 6) + "-->";
        // Only real markers are checked. A yes for some other comment is allowed, since the
        // comment pass then merely looks at it.
        if (!pause.matchesEntirely(comment) && !toc.matchesEntirely(comment)) continue;
        ++markers;
        EXPECT_TRUE(pagescan::mayOpenWithPauseOrTOC(comment)) << comment.toStdString();
    }
    // Without this the test could pass with hardly a marker made, and so with nothing checked.
    EXPECT_GT(markers, 100);
    // A check that always said yes would get through the loop above, so one comment must be turned
    // down.
    EXPECT_FALSE(pagescan::mayOpenWithPauseOrTOC(u"<!--VTCODEBLOCK-12-->"));
}

TEST(PageScans, FenceRunsAreFoundWhereverThreeFenceCharactersStandTogether) {
    const QStringList pieces = {"`", "~", "``", "a", "\n", " ", "\u00E9", "x~", "`y"};
    QRandomGenerator random(74);
    for (int round = 0; round < 4000; ++round) {
        const QString text = randomText(random, pieces, 30);
        int run = 0;
        bool expected = false;
        for (const QChar c : text) {
            // Backticks and tildes count towards the same run, so "`~`" is a run of three.
            // Anything else, a line break included, starts the count again.
            run = (c == u'`' || c == u'~') ? run + 1 : 0;
            // A run of three or more passes through exactly 3 once, and the answer then stays true
            // for the rest of the text.
            expected = expected || run == 3;
        }
        EXPECT_EQ(pagescan::holdsFenceRun(text), expected) << text.toStdString();
    }
}

TEST(PageScans, VisitingEachOfSomeCharactersFindsThemAllInOrder) {
    QRandomGenerator random(60);
    static constexpr char16_t chars[] = {u'k', 0x212A, u'y'};
    for (int round = 0; round < 2000; ++round) {
        const QString text = randomText(random, pagePieces(), 60);
        // Gives a start from -1 up to the length of the text. A negative start must act like 0,
        // and a start at the length must visit nothing.
        const qsizetype from = random.bounded(int(text.size()) + 2) - 1;
        QList<qsizetype> expected, seen;
        for (qsizetype i = std::max<qsizetype>(from, 0); i < text.size(); ++i)
            if (text[i] == u'k' || text[i] == QChar(0x212A) || text[i] == u'y') expected << i;
        // The visit is to end at the middle hit. With hits at 2, 5 and 9 it stops at 5, so seen
        // must be 2 and 5. Without hits stop is -1, which no position equals.
        const qsizetype stop = expected.isEmpty() ? -1 : expected.at(expected.size() / 2);
        // The visitor returns true to end the walk, and the position where it did so is the
        // answer. A walk that is never ended answers -1.
        const qsizetype answer = pagescan::visitEachOf(text, from, chars, [&](qsizetype i) {
            seen << i;
            return i == stop;
        });
        EXPECT_EQ(answer, stop);
        EXPECT_EQ(seen, expected.mid(0, stop < 0 ? expected.size() : expected.indexOf(stop) + 1));
    }
}

// The wide scans read sixteen characters at a time: what they look for is found at the start,
// in the middle, at the end, across the edge of a block and after characters past Latin-1, and
// not found where it is absent or broken.
TEST(PageScans, WideScansFindTheirMarksAtEveryPlaceOfABlock) {
    struct Case {
        const char* name;
        QString mark;
        bool stylesheet;  // whether the mark is a link or style tag
        bool heading;     // whether it is a heading with an id
    };
    const Case cases[] = {
        {"link", "<link rel=\"x\">", true, false},
        {"style any case", "<StYlE>", true, false},
        {"link with the Kelvin sign", "<lin\u212A>", true, false},
        {"style with the long s", "<\u017Ftyle>", true, false},
        {"heading", "<h3 id=\"a\">", false, true},
        {"heading six", "<h6 id=\"\">", false, true},
        {"no such heading", "<h7 id=\"a\">", false, false},
        {"heading upper case", "<H2 id=\"a\">", false, false},
        {"heading without id", "<h2 class=\"a\">", false, false},
        {"short of a link", "<lin>", false, false},
        {"style apart", "< style>", false, false},
    };
    // These 18 characters hold a "<", an equals sign, quotes and a k, but none of the marks.
    // U+4E2D lies past Latin-1, and a scan that kept only its low byte would take it for a hyphen.
    const QString filler = QStringLiteral("<p>ab\u00E9 \u4E2D=\"y\" k</p>");
    for (const Case& c : cases) {
        // The 41 offsets put the mark at every place of a sixteen-character block, and across its
        // edge. The cut may fall inside a tag, so an offset of 1 leaves a lone "<" right before
        // the mark.
        for (int before = 0; before <= 40; ++before) {
            // With 0 the mark ends the text, with 1 and 7 less than a block follows, and with 23
            // more than one does.
            for (const int after : {0, 1, 7, 23}) {
                const QString html = filler.repeated(3).left(before) + c.mark +
                                     filler.repeated(2).left(after);
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(before) + "+" +
                             std::to_string(after));
                EXPECT_EQ(pagescan::mayHoldStylesheetTag(html), c.stylesheet);
                EXPECT_EQ(pagescan::nextHeadingWithId(html, 0), c.heading ? before : -1);
                if (c.heading) {
                    // The start position is included in the search: starting on the heading finds
                    // it, and starting one character later finds nothing.
                    EXPECT_EQ(pagescan::nextHeadingWithId(html, before), before);
                    EXPECT_EQ(pagescan::nextHeadingWithId(html, before + 1), -1);
                }
            }
        }
    }
    EXPECT_FALSE(pagescan::mayHoldStylesheetTag(QString()));
    EXPECT_EQ(pagescan::nextHeadingWithId(QString(), 0), -1);
    // The marks the finishing steps remove, and near misses.
    const struct {
        const char* name;
        QString mark;
        // The values are given in the order markdown attribute, space comment, empty hidden span.
        pagescan::FinishingMarks marks;
    } finishing[] = {
        {"markdown attribute", " markdown=\"1\"", {true, false, false}},
        {"space comment", "<!--vtSpace-->", {false, true, false}},
        {"space comment with the long s", "<!--VT\u017FPACE-->", {false, true, false}},
        {"empty hidden span", QString(pagescan::kEmptyHiddenSpan), {false, false, true}},
        {"markdown in single quotes", " markdown='1'", {false, false, false}},
        {"space comment short of a dash", "<!-VTSPACE-->", {false, false, false}},
        {"hidden span not empty", "<span style=\"display:none\">x</span>", {false, false, false}},
    };
    for (const auto& c : finishing) {
        for (int before = 0; before <= 40; ++before) {
            for (const int after : {0, 1, 7, 23}) {
                const QString html = filler.repeated(3).left(before) + c.mark +
                                     filler.repeated(2).left(after);
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(before) + "+" +
                             std::to_string(after));
                // All three flags are compared each time, so a mark that raised the flag of
                // another would fail here too.
                const pagescan::FinishingMarks marks = pagescan::findFinishingMarks(html);
                EXPECT_EQ(pagescan::holdsMarkdownAttribute(html), c.marks.markdownAttribute);
                EXPECT_EQ(marks.markdownAttribute, c.marks.markdownAttribute);
                EXPECT_EQ(marks.spaceComment, c.marks.spaceComment);
                EXPECT_EQ(marks.emptyHiddenSpan, c.marks.emptyHiddenSpan);
            }
        }
    }
}
