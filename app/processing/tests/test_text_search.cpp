/*
 * Checks hand-written text scans against slower references: Qt's own searches, regular
 * expressions, or a plain walk over each position. Many tests glue random pieces into texts from a
 * fixed seed, put the same question to both sides, and then require a minimum number of hits, so
 * that agreement on misses alone cannot pass. Two kinds of promise are tested: the mayHold scans
 * may say yes in vain but must not say no wrongly, while the other scans must give the reference's
 * exact answer. Whole passes are run too, since a pass that skips its work on a scan's "no" must
 * still act wherever its pattern would match.
 */
#include "app/processing/TextSearch.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "app/processing/VTTextScan.h"
#include "app/processing/HTMLGuards.h"
#include "app/processing/PageAssembly.h"
#include "app/processing/PageFragments.h"
#include "app/processing/Preprocessing.h"
#include "app/processing/TOCAndPageBreaks.h"
#include "tests/support/QtPrinters.h"
#include "platform/core/Regex.h"

using platform::Regex;

namespace {

// Ties a line pattern to the label its scan looks for. A null label marks the style line, whose
// pattern accepts two labels, and scanSays must handle it before building a view from the pointer.
struct LabelPattern {
    const char* name;
    Regex pattern;
    const char* label;
};

// The line patterns the label scan stands in front of, as the passes use them.
const QList<LabelPattern>& labelPatterns() {
    // Built on the first call, so the patterns are compiled once and the returned reference stays
    // valid. Each label is the ending that all spellings of its line share: "Preprocessor:" ends
    // in "processor:", and both "HTML Header:" and "XHTML Header:" end in "header:". A longer
    // label would make the scan miss the shorter spelling.
    static const QList<LabelPattern> patterns = {
        {"style line",
         Regex(QStringLiteral("(?mi-s:^(?:<!-{2,}\\s*)?(?:(?:Vantry|Custom)[ _])?(?:Style|CSS):"
                              "\\s*\"?(?:file://)?(.*?)\"?(?:-{2,}>)?\\s*$)")),
         nullptr},
        {"header script line",
         Regex(QStringLiteral("(?ims:^X?HTML Header:\\s*<script.*?/script>\\s*?\\n)")), "header:"},
        {"processor line",
         Regex(QStringLiteral(R"re((?mi-s:^(?:<!-{2,}\s*)?(?:(?:Vantry|Custom)[ _])?Processor:\s*"?(.*?)"?(?:\s*-{2,}>)?\s*$))re")),
         "processor:"},
        {"preprocessor line",
         Regex(QStringLiteral(R"re((?mi-s:^(?:<!-{2,}\s*)?(?:(?:Vantry|Custom)[ _])?Preprocessor:\s*"?(.*?)"?(?:\s*-{2,}>)?\s*$))re")),
         "processor:"},
    };
    return patterns;
}

// True when the scan lets the pattern run. A style line may carry either of two labels, so one yes
// is enough, and both must say no before the pattern may be skipped.
bool scanSays(const LabelPattern& p, const QString& text) {
    if (p.label) return processing::mayHoldLabel(text, QLatin1StringView(p.label));
    return processing::mayHoldLabel(text, QLatin1StringView("style:")) ||
           processing::mayHoldLabel(text, QLatin1StringView("css:"));
}

}  // namespace

// A "no" from the scan lets a pass skip its pattern, so it must never be wrong.
TEST(TextSearch, LabelScanNeverMissesWhatThePatternFinds) {
    // Mixes real labels with characters that case folding relates to ASCII letters, such as the
    // long s (U+017F), the sharp s and the st ligatures. The list does not say which of them
    // match: the pattern is asked first, and the scan is held to the answer only on a yes, so near
    // misses may be added freely.
    const QStringList tricky = {
        "Style: a.css", "CSS: a.css", "css:x", "<!-- Vantry_Style: dark -->", "Custom CSS: b",
        "\u017Ftyle: x", "C\u00DF: x", "CS\u017F: x", "\uFB06yle: x", "St\uFB02e: x", "STYLE:",
        "HTML Header: <script>a</script>\n", "XHTML HEADER:<script/script>\n",
        "html header:\n<script>\n/script>\n", "Processor: cm", "Preprocessor: true",
        "<!-- Custom_Processor: gfm -->", "Pro\u00DFor: x", "Proce\u017F\u017For: cm",
        "Title: T\nStyle: x", "x\rStyle: y", "x\u2028CSS: y", "Style :x", "Styl e: x", ":", "",
        "e:", "yle:", "ss:",
    };
    // Whether a lone carriage return or U+2028 begins a line is left for the pattern to decide.
    // "x" and " " push the label away from the line start.
    const QStringList lineStarts = {"", "\n", "\r\n", "\r", "\u2028", "x", " "};
    const QStringList openers = {"", "", "<!--", "<!-- ", "<!---", "<!-"};
    const QStringList prefixes = {"", "", "Vantry ", "Custom_", "vantry_", "Custom-"};
    const QStringList words = {"Style", "CSS", "style", "cSs", "\u017Ftyle", "C\u00DF", "\uFB06yle",
                               "HTML Header", "XHTML Header", "html header", "Processor",
                               "Preprocessor", "PROCE\u017F\u017FOR", "Pro\u00DFor", "Styl",
                               "SS", "Tyle", "e", "\u212Aey"};
    // Repeated entries are weights: three of the five are a plain colon, so about 60 percent of
    // the labels get one and enough samples match.
    const QStringList colons = {":", ":", ":", " :", ""};
    const QStringList values = {" a.css", " <script>y</script>\n", "\"file:///x.css\"", " <script>x</script>\n",
                                "<script src=a>/script>\n", " cm -->", "", " true\n", "x\n"};
    // The generator comes in by reference, so each draw moves the shared sequence on. A copy would
    // draw the same number again and again.
    auto pick = [](QRandomGenerator& r, const QStringList& list) {
        return list.at(int(r.bounded(list.size())));
    };
    for (const LabelPattern& p : labelPatterns()) {
        for (const QString& text : tricky) {
            if (p.pattern.hasMatch(text)) {
                EXPECT_TRUE(scanSays(p, text)) << p.name << ": " << text.toStdString();
            }
        }
        // Seeded anew for each pattern, and matching draws nothing from it, so all patterns see
        // the same 8000 texts and a sample number in a failure means the same text for each.
        QRandomGenerator rng(1616);
        int found = 0;
        for (int sample = 0; sample < 8000; ++sample) {
            QString text;
            const int lines = 1 + int(rng.bounded(4));
            // The language does not fix the order in which these calls are evaluated, so a sample
            // number can be reproduced with one compiler but may name another text under a
            // different one.
            for (int i = 0; i < lines; ++i)
                text += pick(rng, lineStarts) + pick(rng, openers) + pick(rng, prefixes) +
                        pick(rng, words) + pick(rng, colons) + pick(rng, values);
            // A text the pattern rejects proves nothing here, because the scan is allowed to say
            // yes to it.
            if (!p.pattern.hasMatch(text)) continue;
            ++found;
            ASSERT_TRUE(scanSays(p, text)) << p.name << ", sample " << sample << ": "
                                           << text.toStdString();
        }
        // Guards against an idle loop: if a changed piece list stopped producing matches, the
        // assertion above would never run and the test would still pass.
        EXPECT_GT(found, 15) << p.name << ": too few samples hold the line";
    }
    // And it does say no where no label can be.
    EXPECT_FALSE(processing::mayHoldLabel(u"Title: T\nNotes: n\nA : b", QLatin1StringView("style:")));
    // The text begins with the label's last letters, so there is no room before the colon for
    // "st". The scan must neither accept the shortened label nor look before the start of the
    // text.
    EXPECT_FALSE(processing::mayHoldLabel(u"yle: at the start", QLatin1StringView("style:")));
}

// The last argument is the index of the anchor letter within the word, here 1 for the "v" of
// "svg". The anchors used in these tests are v, r, i and m, not s or k, because those two also
// have the case forms U+017F and U+212A outside ASCII.
TEST(TextSearch, WordScanFindsEveryCaseFormQtCompares) {
    // The long s folds to "s", so U+017F followed by "vg" counts as the word. The Kelvin sign
    // folds to "k", not "v", so it cannot fill the middle place.
    const QList<std::pair<QString, bool>> cases = {
        {"svg", true},  {"a SVG b", true}, {"\u017Fvg", true}, {"sVg", true}, {"sv", false},
        {"vg", false},  {"s\u212Ag", false}, {"", false},     {"xx svg", true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(processing::containsWordIgnoringCase(text, QLatin1StringView("svg"), 1), expected)
            << text.toStdString();
}

// Both scans answer exactly what Qt's own case-insensitive search answers, on random texts of
// the letters around their anchors, their other case forms and characters that fold to them.
TEST(TextSearch, CaseInsensitiveScansAgreeWithQtOnRandomText) {
    // The words are also present in fragments, so matches arise across joins: "<i" and "mg" give
    // "<img", and "s", "r", "c", "set" give "srcset".
    const QStringList pieces = {"<",  "img", "<i", "mg", "srcset", "src", "set", "r", "c", "s",
                                "\u017F", "\u212A", "\u0130", "\u00E9", " ", "=", "<img"};
    QRandomGenerator random(7);
    const QList<std::pair<QLatin1StringView, qsizetype>> words = {
        {QLatin1StringView("srcset"), 1}, {QLatin1StringView("img"), 0}};
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int count = int(random.bounded(12));
        for (int k = 0; k < count; ++k) text += pieces.at(int(random.bounded(int(pieces.size()))));
        // Raises about a third of the characters. The long s becomes a plain "S" this way, while
        // the Kelvin sign, already a capital, stays as it is.
        for (QChar& c : text)
            if (random.bounded(3) == 0) c = c.toUpper();
        EXPECT_EQ(processing::containsIgnoringCase(text, QLatin1String("<img")),
                  text.contains(QLatin1String("<img"), Qt::CaseInsensitive))
            << text.toStdString();
        for (const auto& [word, anchor] : words)
            EXPECT_EQ(processing::containsWordIgnoringCase(text, word, anchor),
                      text.contains(word, Qt::CaseInsensitive))
                << text.toStdString() << " " << word.data();
    }
}

// The one-pass check of several literals answers for each what Qt's case-insensitive search
// answers, wherever the match lies against the eight-place steps and the text's end, on short
// texts and on long ones where one literal is found long before the others.
TEST(TextSearch, SeveralLiteralsAtOnceAgreeWithQt) {
    // Seven x's shift whatever follows by one place less than an eight-place step, so the literals
    // come to stand at varying offsets within a step.
    const QStringList pieces = {"<", "img", "<img", "<IMG", "!", "[", "![", "srcset", "src", "set",
                                "\u017Frcset", "\u212Abd", "kbd", "t", "g", "s", "x", "xxxxxxx",
                                "\u0130", "\u00E9", " ", "c", "G", "b", "B"};
    const QList<QLatin1StringView> literals = {QLatin1StringView("<img"), QLatin1StringView("!["),
                                               QLatin1StringView("srcset"), QLatin1StringView("kbd")};
    QRandomGenerator random(20);
    for (int round = 0; round < 6000; ++round) {
        QString text;
        // One round in eight draws up to 299 pieces and the others up to 39, which gives long
        // texts without slowing each round. Zero pieces is possible too.
        const int count = int(random.bounded(round % 8 == 0 ? 300 : 40));
        for (int k = 0; k < count; ++k) text += pieces.at(int(random.bounded(int(pieces.size()))));
        for (QChar& c : text)
            if (random.bounded(4) == 0) c = c.toUpper();
        // The answer is a bit mask in argument order, with bit k for literal k. A text holding
        // just "![" and "kbd" gives 2 + 8 = 10.
        const unsigned holds = processing::holdsEachIgnoringCase(
            text, {literals[0], literals[1], literals[2], literals[3]});
        for (int k = 0; k < literals.size(); ++k)
            EXPECT_EQ(bool(holds & (1u << k)), text.contains(literals[k], Qt::CaseInsensitive))
                << text.toStdString() << " " << literals[k].data();
    }
    // A result of 2 has bit 1 set and bit 0 clear: the second literal counts as held, the first
    // does not.
    EXPECT_EQ(processing::holdsEachIgnoringCase(u"", {QLatin1StringView("a"), QLatin1StringView("")}), 2u);
}

// Index 8 is the "M" that ends "animatedM". The texts put that anchor where no literal surrounds
// it, as in "MMMM", and cut the literal short on either side. This search is case-sensitive, so
// "animatedm" must not be found.
TEST(TextSearch, AnchoredLiteralSearchFindsWhatContainsFinds) {
    const QStringList texts = {"animatedM", "xanimatedM", "animatedMx", "animated", "nimatedM",
                               "MMMM animatedanimatedM", "animatedN", "", "M", "aM animatedm"};
    for (const QString& text : texts)
        EXPECT_EQ(vtscan::indexOfAround(text, QLatin1StringView("animatedM"), 8) >= 0,
                  text.contains(QLatin1String("animatedM")))
            << text.toStdString();
    EXPECT_GE(vtscan::indexOfAround(u"<p>Loading document</p>", QLatin1StringView("Loading document"), 0), 0);
    // One character short of the literal: the anchor at place 0 fits, but the comparison would run
    // past the end of the text, so the answer must be negative.
    EXPECT_LT(vtscan::indexOfAround(u"Loading documen", QLatin1StringView("Loading document"), 0), 0);
}

// The passes that now skip on a missing word still act on every case form of it.
TEST(TextSearch, PassesSkippedOnAMissingWordStillActOnItsCaseForms) {
    // The class is spelled with a long s, which equals "svg" only under case folding. A check for
    // the ASCII letters alone would skip this block and leave the drawing as escaped code.
    const QString svg =
        "<pre><code class=\"\u017Fvg\">&lt;svg xmlns=\"http://www.w3.org/2000/svg\"&gt;&lt;rect "
        "width=\"1\" height=\"1\"/&gt;&lt;/svg&gt;</code></pre>";
    const QString drawn = VTFencedSVG::renderFencedSVGCodeBlocksInHTML(svg);
    EXPECT_TRUE(drawn.startsWith("<div class=\"vt-fenced-svg\">")) << drawn.toStdString();
    // With no form of the word present, the pass must hand the text back unchanged.
    const QString plain = "<pre><code class=\"python\">x</code></pre>";
    EXPECT_EQ(VTFencedSVG::renderFencedSVGCodeBlocksInHTML(plain), plain);

    for (const QString& marker : {QString("<!-- BReaK -->"), QString("{::PageBreak /}"),
                                  QString("<!--brea\u212A-->")}) {
        const QString html = "<p>a</p>" + marker + "<p>b</p>";
        // The expected result comes from this pattern and is not written out, so the pattern
        // settles whether the Kelvin sign may stand for the K of BREAK. The pass shows that it
        // acted by putting "manualbreak" into the HTML, a word the input does not contain.
        const Regex reference(QStringLiteral(R"((<!--\s*BREAK\s*-->|\{(::)?pagebreak\s*/\}))"),
                              platform::RegexCaseInsensitive);
        EXPECT_EQ(MultiMarkdown::convertManualPageBreakMarkersInHTML(html).contains("manualbreak"),
                  reference.hasMatch(html))
            << marker.toStdString();
    }
    EXPECT_EQ(MultiMarkdown::convertManualPageBreakMarkersInHTML("<p>no marker</p>"),
              "<p>no marker</p>");
}

TEST(TextSearch, CommentWordScanNeverMissesWhatThePatternFinds) {
    const Regex more(QStringLiteral("<!-{2,}\\s*MORE\\s*-{2,}>"), platform::RegexCaseInsensitive);
    // Some openers lack a dash, but the next piece may supply it: "<!-" followed by "-" and "more"
    // opens a comment after all.
    const QStringList opens = {"<!--", "<!---", "<!-", "<!", "<<!--", "-<!--"};
    // Holds blanks from outside ASCII as well. The scan must pass over at least all that the
    // pattern's \s accepts, or it would miss a comment.
    const QStringList blanks = {"", " ", "\t", "\n", "\u00A0", "\u2003", "\u0085", "\v", "x", "-"};
    const QStringList words = {"MORE", "more", "MoRe", "mor", "M\u00D8RE", "MORE!"};
    const QStringList closes = {"-->", "--->", "->", ">", " -->", "\u00A0-->"};
    auto pick = [](QRandomGenerator& r, const QStringList& list) {
        return list.at(int(r.bounded(list.size())));
    };
    QRandomGenerator rng(1616);
    int found = 0;
    for (int sample = 0; sample < 6000; ++sample) {
        QString text;
        const int parts = 1 + int(rng.bounded(3));
        for (int i = 0; i < parts; ++i)
            text += pick(rng, opens) + pick(rng, blanks) + pick(rng, blanks) + pick(rng, words) +
                    pick(rng, blanks) + pick(rng, closes) + pick(rng, blanks);
        // Used in two ways: the scan must say yes when this is true and is free otherwise, while
        // the pass must insert its page break exactly when this is true.
        const bool matches = more.hasMatch(text);
        if (matches) ++found;
        if (matches) {
            ASSERT_TRUE(processing::mayHoldCommentWord(text, QLatin1StringView("more")))
                << "sample " << sample << ": " << text.toStdString();
        }
        // The pass itself: a page break exactly where the pattern finds the comment.
        ASSERT_EQ(MultiMarkdown::pageBreakForWPMoreComment(text).contains("WordPress page break"),
                  matches)
            << "sample " << sample << ": " << text.toStdString();
    }
    EXPECT_GT(found, 300);
    // The comment opens and "more" follows, but a "?" stands where the word has "!". The word must
    // be compared to its last character for the answer to be no.
    EXPECT_FALSE(processing::mayHoldCommentWord(u"<!-- more? no: mode -->", QLatin1StringView("more!")));
}

// Markers of every case form are still found once the passes skip texts without them.
TEST(TextSearch, TOCAndMermaidPassesStillFindTheirMarkers) {
    // The third marker has blanks around it and a ":2-3" suffix, so neither may hide it. The check
    // asks just that the text changes, not what it becomes.
    for (const QString& marker : {QString("{{TOC}}"), QString("{{toc}}"), QString(" {{Toc:2-3}} ")}) {
        const QString text = "# A\n\n" + marker + "\n\n## B\n";
        EXPECT_NE(VTNSString::normalizeTOCMarkers(text), text) << marker.toStdString();
    }
    // Near misses on both sides: double braces around another word, and the right word in single
    // braces.
    const QString plain = "# A\n\n{{other.md}}\n{TOC}\n";
    EXPECT_EQ(VTNSString::normalizeTOCMarkers(plain), plain);
    EXPECT_TRUE(MultiMarkdown::preconvertMermaidBlocksToHTML("```Mermaid\ngraph TD\n```\n")
                    .startsWith("<pre><code class=\"mermaid\">"));
    // This pass does not take all case forms: "Mermaid" above is converted, "MERMAID" is left as
    // it was. The skip must keep that difference.
    EXPECT_EQ(MultiMarkdown::preconvertMermaidBlocksToHTML("```MERMAID\ngraph\n```\n"),
              "```MERMAID\ngraph\n```\n");
}

TEST(TextSearch, PageBreakMarkersAreFoundWhereThePatternFindsThem) {
    const Regex reference(QStringLiteral(R"((<!--\s*BREAK\s*-->|\{(::)?pagebreak\s*/\}))"),
                          platform::RegexCaseInsensitive);
    const QStringList opens = {"<!--", "<!-- ", "<!--\u00A0", "{", "{::", "{:", "{ ", "x"};
    // Words are paired with either kind of opener, so the pass must also refuse wrong pairs:
    // "<!--pagebreak-->" and "{break/}" match neither half of the pattern.
    const QStringList words = {"BREAK", "break", "brea\u212A", "pagebreak", "PageBreak",
                               "pagebrea\u212A", "page break", "BRE"};
    const QStringList closes = {"-->", " -->", "/}", " /}", "}", "->"};
    auto pick = [](QRandomGenerator& r, const QStringList& list) {
        return list.at(int(r.bounded(list.size())));
    };
    QRandomGenerator rng(1616);
    int found = 0;
    for (int sample = 0; sample < 4000; ++sample) {
        QString text;
        const int parts = 1 + int(rng.bounded(3));
        for (int i = 0; i < parts; ++i)
            text += "<p>" + pick(rng, opens) + pick(rng, words) + pick(rng, closes);
        const bool matches = reference.hasMatch(text);
        if (matches) ++found;
        ASSERT_EQ(MultiMarkdown::convertManualPageBreakMarkersInHTML(text).contains("manualbreak"),
                  matches)
            << "sample " << sample << ": " << text.toStdString();
    }
    EXPECT_GT(found, 300);
}

// Fence patterns tried only where the fence scan points find every match the whole search
// finds: runs of mixed backticks and tildes, indentation, runs inside runs and other line ends.
TEST(TextSearch, FenceOpeningsHoldEveryFenceMatch) {
    // The first pattern lets any run of three or more backticks or tildes close the fence. The
    // second needs the opening's exact indentation and run again, through \1. Both accept mixed
    // runs such as "``~", so the scan has to as well.
    const Regex patterns[] = {
        Regex(QStringLiteral("(?ms)^[ \\t]*[`~]{3,}[^`\\n]*\\n.*?^[ \\t]*[`~]{3,}[ \\t]*$")),
        Regex(QStringLiteral("^(([ \\t]*)[`~]{3,})[^\\n]*\\n([\\s\\S]*?)\\n\\1"),
              platform::RegexMultiline | platform::RegexDotAll),
    };
    const QStringList pieces = {"```", "~~~", "``~", "`", "~", "````", " ", "\t", "  ", "\n",
                                "\r\n", "\r", "\u2028", "x", "py", "code", "```x"};
    // Not seeded again between the patterns, so the second one works on 3000 texts of its own.
    QRandomGenerator rng(2020);
    int matched = 0;
    for (const Regex& re : patterns) {
        for (int sample = 0; sample < 3000; ++sample) {
            QString text;
            const int n = 1 + int(rng.bounded(14));
            for (int i = 0; i < n; ++i) text += pieces.at(int(rng.bounded(pieces.size())));
            const auto whole = re.allMatches(text);
            // The callback names the next place, at or after the given one, where the pattern is
            // worth trying. A skipped opening would show up as a lost or moved match.
            const auto atOpenings = re.allMatchesAt(
                text, [&text](qsizetype from) { return processing::nextFenceOpening(text, from); });
            // Must stop the test on a mismatch, because the loop below indexes both lists up to
            // the length of the reference.
            ASSERT_EQ(atOpenings.size(), whole.size()) << text.toStdString();
            for (qsizetype i = 0; i < whole.size(); ++i) {
                ASSERT_EQ(atOpenings[i].start(), whole[i].start()) << text.toStdString();
                ASSERT_EQ(atOpenings[i].end(), whole[i].end()) << text.toStdString();
            }
            matched += int(whole.size());
        }
    }
    EXPECT_GT(matched, 200);
}

// The fence openings found eight places at a time are those a walk over every place finds, from
// every place of texts of fence characters, spaces, tabs, line ends and letters, short and long
// (either side of the eight-place steps and their tail).
TEST(TextSearch, FenceOpeningsAreThoseOfAWalkOverEveryPlace) {
    // The reference defines an opening: the first run of at least three fence characters, in any
    // mixture, with its start moved back over the spaces and tabs before it. It does not ask for a
    // line start, so callers must still try their pattern there.
    const auto walked = [](const QString& text, qsizetype from) -> qsizetype {
        auto isFence = [&text](qsizetype i) { return text[i] == u'`' || text[i] == u'~'; };
        // A start past the end of the text fails this condition at once, which gives -1 without
        // reading anything.
        for (qsizetype i = from; i + 2 < text.size(); ++i) {
            if (!isFence(i) || !isFence(i + 1) || !isFence(i + 2)) continue;
            // Looks back even before the starting place, so a walk begun inside a run does not
            // take the rest of it for an opening: "````" from place 1 gives -1.
            if (i > 0 && isFence(i - 1)) continue;
            qsizetype start = i;
            while (start > 0 && (text[start - 1] == u' ' || text[start - 1] == u'\t')) --start;
            // An opening whose indentation begins before the starting place is passed over. In "x
            // \t```" the run is at 3 and its indentation at 1, so starting at 0 or 1 gives 1,
            // while starting at 2 gives -1.
            if (start >= from) return start;
        }
        return -1;
    };
    // U+7E7E and U+6060 consist of the byte of "~" and of "`" twice over, so a scan comparing
    // bytes and not whole characters would see fences in them.
    const QStringList pieces = {"```", "~~~", "`~`", "`", "~", "``", "~~", "````", " ", "\t", "\n",
                                "x", "code", "\u2028", "\u7e7e", "\u6060"};
    QRandomGenerator rng(3131);
    int openings = 0;
    for (int sample = 0; sample < 6000; ++sample) {
        QString text;
        const int n = int(rng.bounded(sample % 3 == 0 ? 60 : 16));
        for (int i = 0; i < n; ++i) text += pieces.at(int(rng.bounded(pieces.size())));
        // Goes one place beyond the end, where the scan must answer -1 like the walk.
        for (qsizetype from = 0; from <= text.size() + 1; ++from) {
            const qsizetype expected = walked(text, from);
            ASSERT_EQ(processing::nextFenceOpening(text, from), expected) << text.toStdString() << " from " << from;
            openings += expected >= 0 ? 1 : 0;
        }
    }
    // Counted per starting place, not per text, so one text can add many.
    EXPECT_GT(openings, 10000);
}

TEST(TextSearch, LiteralStartsListsEveryOccurrenceInOrder) {
    const QString text = QStringLiteral("a<<b{{c<<{{<<<");
    processing::LiteralStarts starts(text, {u"<<", u"{{"});
    QList<qsizetype> found;
    // Steps on by one place, not by the literal's length, so overlapping occurrences count: the
    // final "<<<" gives both 11 and 12.
    for (qsizetype at = starts(0); at >= 0; at = starts(at + 1)) found.append(at);
    EXPECT_EQ(found, (QList<qsizetype>{1, 4, 7, 9, 11, 12}));
    processing::LiteralStarts none(text, {u"zz"});
    EXPECT_EQ(none(0), -1);
}

namespace {

// Both case-insensitive checks answer as Qt's own case-insensitive search, on texts with the
// characters that fold to ASCII letters (Kelvin sign, long s) and others that do not.
TEST(TextSearch, CaseInsensitiveChecksAnswerAsQtDoes) {
    const QStringList pieces = {"<pre>", "<PRE>", "<code class=\"", "Mermaid", "mermaid\">", "<p",
                                "srcset", "SRCSET", "\u017Frc\u017Fet", "<i", "<IMG", "x", " ", "<",
                                "\u212A", "\u0130", "\u0131", "\u00E9", "\">", "m\u00E9rmaid",
                                "sVg", "\u017FVG", "k", "K", "\u212A\u017F", "pRe"};
    // Some literals are in capitals themselves, so the needle must be folded as well as the text.
    // In "ks" both letters have a form outside ASCII, and the piece of Kelvin sign plus long s
    // matches it.
    const QList<QLatin1String> literals = {QLatin1String("<pre><code class=\"mermaid\">"),
                                           QLatin1String("<img"), QLatin1String("<p"),
                                           QLatin1String("mermaid\">"), QLatin1String("svg"),
                                           QLatin1String("SRC"), QLatin1String("ks"),
                                           QLatin1String("<PRE")};
    QRandomGenerator rng(1624);
    int found = 0;
    for (int sample = 0; sample < 20000; ++sample) {
        QString text;
        const int parts = int(rng.bounded(10));
        for (int i = 0; i < parts; ++i) text += pieces.at(int(rng.bounded(pieces.size())));
        for (const QLatin1String literal : literals) {
            const bool expected = text.contains(literal, Qt::CaseInsensitive);
            ASSERT_EQ(processing::containsIgnoringCase(text, literal), expected)
                << literal.data() << " in " << text.toStdString();
            // Adds one for each literal found, so a text can count up to eight times.
            found += expected;
        }
        for (const auto& [word, anchor] : {std::pair{"srcset", 1}, std::pair{"mermaid", 0}}) {
            const QLatin1StringView w(word);
            ASSERT_EQ(processing::containsWordIgnoringCase(text, w, anchor),
                      text.contains(w, Qt::CaseInsensitive))
                << word << " in " << text.toStdString();
        }
    }
    EXPECT_GT(found, 5000);
}

TEST(TextSearch, CommentOpeningsAreEveryPlaceOfTheLiteral) {
    // "<<!--" makes the first "<" a false start: a search that gives up on it and moves on too far
    // would miss the real opening one place later.
    const QStringList pieces = {"<", "!", "-", "<!", "!-", "<!-", "x", "<<!--", "!!"};
    QRandomGenerator rng(1625);
    for (int sample = 0; sample < 5000; ++sample) {
        QString text;
        const int parts = int(rng.bounded(10));
        for (int i = 0; i < parts; ++i) text += pieces.at(int(rng.bounded(pieces.size())));
        // Starting at each place, including the middle of an opening, shows that the exact index
        // is right and not merely that something was found.
        for (qsizetype from = 0; from <= text.size() + 1; ++from)
            ASSERT_EQ(processing::nextCommentOpening(text, from), QStringView(text).indexOf(u"<!-", from))
                << from << " in " << text.toStdString();
    }
}

// The literal searches give Qt's answer for every needle, text and start, across the edges of
// the eight-place steps and with characters whose low byte or Latin-1 form is the needle's.
TEST(TextSearch, LiteralSearchesAnswerAsQtDoes) {
    // U+013C and U+3C3C have the low byte of "<", 0x3C. The two surrogate halves are drawn
    // separately, so lone halves occur and the search must compare 16-bit units, not whole code
    // points.
    const QList<char16_t> units = {u'<', u'p', u'>', u'a', u'-', u'!', u'\u00E9', u'\u013C', u'\u3C3C',
                                   0xD83D, 0xDE00, u'\n'};
    QRandomGenerator random(1871);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int length = int(random.bounded(70));
        for (int k = 0; k < length; ++k) text += QChar(units.at(int(random.bounded(int(units.size())))));
        QString needle;
        // In two rounds of three the needle is cut from the text and so is surely present. Random
        // needles alone would seldom match beyond a few characters.
        if (!text.isEmpty() && random.bounded(3) > 0) {
            const int at = int(random.bounded(int(text.size())));
            needle = text.mid(at, 1 + int(random.bounded(9)));
            // Spoils one character in a quarter of those needles, which gives long near misses. If
            // that character was already "a", the needle simply stays a match.
            if (random.bounded(4) == 0) needle[int(random.bounded(int(needle.size())))] = QChar(u'a');
        } else {
            const int m = 1 + int(random.bounded(4));
            for (int k = 0; k < m; ++k) needle += QChar(units.at(int(random.bounded(int(units.size())))));
        }
        const QByteArray latin1 = needle.toLatin1();
        // The conversion loses characters outside Latin-1, so a round trip that changes the needle
        // means it has no such form, and the Latin-1 search is not asked.
        const bool isLatin1 = QString::fromLatin1(latin1) == needle;
        // Qt counts a negative start from the end, so -1 is the last character. The range covers
        // these starts and two places past the end.
        for (qsizetype from = -text.size(); from <= text.size() + 2; ++from) {
            const qsizetype qt = QStringView(text).indexOf(QStringView(needle), from);
            ASSERT_EQ(vtscan::find(text, needle, from), qt)
                << from << " of " << needle.toStdString() << " in " << text.toStdString();
            if (isLatin1) {
                ASSERT_EQ(vtscan::indexOf(text, QLatin1StringView(latin1), from), qt)
                    << from << " of " << needle.toStdString() << " in " << text.toStdString();
            }
        }
    }
}

}  // namespace

// The two-character filter finds each literal wherever it stands against the sixteen-place
// steps and the text's end, in any case, after text outside Latin-1 (which the filter reads as
// bytes 255 or 0), with the long s and the Kelvin sign in its place, and only there: a near miss
// (one character off, or cut short by the end) is no match.
TEST(TextSearch, PairFilteredSearchFindsALiteralAtEveryPlace) {
    struct Case {
        const char* literal;
        QString match;    // a form of the literal Qt matches
        QString nearMiss; // one it does not
    };
    const QList<Case> cases = {
        {"<pre", "<PrE", "<pe"},
        {"{{toc", "{{ToC", "{{to"},
        {"<pre><code class=\"mermaid\">", "<PRE><code CLASS=\"merMAID\">", "<pre><code class=\"mermaidx"},
        {"VTHTMLCOMMENT-", "vthtmlcomment-", "VTHTMLCOMMENT_"},
        {"srcset", QStringLiteral("\u017Frc\u017Fet"), "srcse"},
        {"kbd", QStringLiteral("\u212ABD"), "kbx"},
        {"<input", "<INPUT", "<inpu"},
    };
    // U+4E2D and U+8000 differ in their top bit: narrowing 16-bit units to bytes with signed
    // saturation turns the first into 255 and the second into 0.
    const QList<QString> fillers = {QStringLiteral("x"), QStringLiteral("\u4E2D"), QStringLiteral("\u00E9"),
                                    QStringLiteral("\u8000"), QStringLiteral("\u0130")};
    for (const Case& c : cases) {
        const QLatin1StringView literal(c.literal);
        for (const QString& filler : fillers) {
            // Forty offsets take the literal through each place of a sixteen-place step at least
            // twice. The lengths after it lie at the ends of a step: just under, equal and just
            // over.
            for (int before = 0; before < 40; ++before) {
                for (int after : {0, 1, 15, 16, 17}) {
                    const QString head = filler.repeated(before), tail = filler.repeated(after);
                    for (const QString& body : {c.match, c.nearMiss}) {
                        const QString text = head + body + tail;
                        ASSERT_EQ(processing::containsIgnoringCase(text, literal),
                                  text.contains(literal, Qt::CaseInsensitive))
                            << c.literal << " in " << text.toStdString();
                    }
                    // A match as the very last characters of the text.
                    ASSERT_TRUE(processing::containsIgnoringCase(head + c.match, literal)) << c.literal << before;
                }
            }
        }
    }
}

// The contents marker is found by its braces wherever it stands against the eight-place steps,
// after text outside Latin-1, in any case; braces without the word are left alone.
TEST(TextSearch, ContentsMarkerIsFoundAtEveryPlace) {
    for (const QString& filler : {QStringLiteral("x"), QStringLiteral("\u4E2D"), QStringLiteral("\u212A")}) {
        // The two newlines put the marker on its own line at offsets 2 to 21, so it crosses the
        // edges of several eight-place steps.
        for (int before = 0; before < 20; ++before) {
            const QString head = filler.repeated(before) + "\n\n";
            for (const QString& marker : {QStringLiteral("{{TOC}}"), QStringLiteral("{{tOc}}"),
                                          QStringLiteral("{{toc:2-3}}")}) {
                const QString text = head + marker;
                EXPECT_NE(VTNSString::normalizeTOCMarkers(text), text) << text.toStdString();
            }
            // The last near miss ends the text right after its braces, so the check for the word
            // must not read on past the end.
            for (const QString& nearMiss : {QStringLiteral("{{to}}"), QStringLiteral("{ {TOC}}"),
                                            QStringLiteral("{{TO C}}"), QStringLiteral("{{")}) {
                const QString text = head + nearMiss;
                EXPECT_EQ(VTNSString::normalizeTOCMarkers(text), text) << text.toStdString();
            }
        }
    }
}
