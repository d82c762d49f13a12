/*
 * Tests how comments and fenced code are taken out of a text, replaced by numbered placeholders
 * and later put back. The number in a placeholder is the index of its piece in a string list, so
 * holding and restoring must use the same list. Tables fix exact results for known inputs. For
 * comments and for the placeholder scan, random texts are also compared with reference functions
 * built on regular expressions, with fixed seeds so that a failing text comes up again on the next
 * run. Smaller helpers for mermaid blocks, placeholder lines and trimming have tables of their
 * own.
 */
#include "app/processing/HeldBlocks.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "tests/support/QtPrinters.h"
#include "platform/core/Regex.h"

using namespace MultiMarkdown;

namespace {

// Used for comments and for code. expectedHeld is in the order of the numbers, so its entry 0
// belongs to placeholder 0 wherever that stands in the text.
struct HoldCase {
    const char* name;
    QString text;
    QString expectedText;
    QStringList expectedHeld;
};

}  // namespace

TEST(HeldComments, HoldsLastFirstAndSkipsPlaceholders) {
    // Closed comments are numbered from the last to the first, so B gets 0 and A gets 1. An
    // unclosed one is held after all of them and gets the highest number, although it stands last
    // in the text.
    const QList<HoldCase> cases = {
        {"two comments, last is 0",
         "a <!--A--> b <!--B--> c",
         "a <!--VTHTMLCOMMENT-1--> b <!--VTHTMLCOMMENT-0--> c",
         {"<!--B-->", "<!--A-->"}},
        {"placeholders and TOC stay",
         "<!--TOC-->\n<!-- TOC min2 max3 -->\n<!--VTMATHBLOCK-0-->\n<!--VTCODEBLOCK-4-->\n<!-- x "
         "-->",
         "<!--TOC-->\n<!-- TOC min2 max3 -->\n<!--VTMATHBLOCK-0-->\n<!--VTCODEBLOCK-4-->\n"
         "<!--VTHTMLCOMMENT-0-->",
         {"<!-- x -->"}},
        {"unclosed at end",
         "text <!-- open\nmore",
         "text <!--VTHTMLCOMMENT-0-->",
         {"<!-- open\nmore"}},
        {"unclosed after a closed one",
         "<!--a--> x <!-- open",
         "<!--VTHTMLCOMMENT-0--> x <!--VTHTMLCOMMENT-1-->",
         {"<!--a-->", "<!-- open"}},
        {"text ending in an opener", "end <!--", "end <!--VTHTMLCOMMENT-0-->", {"<!--"}},
        {"multi-line comment",
         "x\n<!--\nline\n-->\ny",
         "x\n<!--VTHTMLCOMMENT-0-->\ny",
         {"<!--\nline\n-->"}},
        {"no comment", "plain", "plain", {}},
    };
    for (const HoldCase& c : cases) {
        QStringList held;
        EXPECT_EQ(holdHTMLComments(c.text, &held), c.expectedText) << c.name;
        EXPECT_EQ(held, c.expectedHeld) << c.name;
    }
    // Without a list there is nowhere to keep the comments, so the text must come back unchanged.
    EXPECT_EQ(holdHTMLComments("a <!--x-->", nullptr), "a <!--x-->");
}

namespace {

// What the hold did with patterns: every shortest "<!--...-->", left to right, held unless it is
// a placeholder or a contents marker, then an unclosed rest.
QString referenceHoldComments(const QString& text, QStringList* held) {
    if (text.isEmpty() || !text.contains("<!--")) return text;
    const platform::Regex commentRe(QStringLiteral(R"(<!--[\s\S]*?-->)"));
    const QList<platform::RegexMatch> matches = commentRe.allMatches(text);
    // Holds the number each match will get; -1 marks one that stays in the text.
    QList<qsizetype> numbers(matches.size(), -1);
    // Going backwards gives the last comment number 0. The output is built in a second, forward
    // loop, so the positions found in the text stay valid.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const QString comment = text.mid(matches[i].start(), matches[i].length());
        const platform::Regex placeholder(
            QStringLiteral(R"(<!--(?:VTHTMLCOMMENT|VTCODEBLOCK|VTMATHINLINE|VTMATHBLOCK)-\d+-->)"));
        // At most two min or max values are allowed, in any order. A third one makes it an
        // ordinary comment, which is then held.
        const platform::Regex toc(QStringLiteral(
            R"((?i)^<!--\s*TOC(?:\s+(?:(?:min|max)-?\d+)(?:\s+(?:(?:min|max)-?\d+))?)?\s*-->$)"));
        if (placeholder.matchesEntirely(comment) || toc.matchesEntirely(comment)) continue;
        numbers[i] = held->size();
        held->append(comment);
    }
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        if (numbers[i] < 0) continue;
        out += text.mid(copied, matches[i].start() - copied);
        out += QStringLiteral("<!--VTHTMLCOMMENT-%1-->").arg(numbers[i]);
        copied = matches[i].end();
    }
    // Copies what follows the last held comment, or the whole text if none was held.
    out += text.mid(copied);
    const qsizetype lastClose = out.lastIndexOf("-->");
    // The search begins behind the last "-->", and the placeholders just written count for that as
    // well. In "<!--a--> x <!-- open" it therefore skips placeholder 0 and finds the second
    // opener. With no "-->" at all it begins at 0.
    const qsizetype open = out.indexOf("<!--", lastClose < 0 ? 0 : lastClose + 3);
    if (open >= 0) {
        const qsizetype number = held->size();
        held->append(out.mid(open));
        out.truncate(open);
        out += QStringLiteral("<!--VTHTMLCOMMENT-%1-->").arg(number);
    }
    return out;
}

}  // namespace

TEST(HeldComments, HoldsWhatThePatternsHeld) {
    // Openers and closers are listed twice to make them more frequent. "<!-->" and "<!--->" let
    // opener and closer overlap, and the digit and separators from outside ASCII check that both
    // sides agree on what counts as a digit or as white space.
    const QStringList parts = {"<!--", "<!--", "-->", "-->", "<!-->", "<!--->", "-", ">", "<", "!",
                               "x", " ", "\n", "VTCODEBLOCK-", "VTMATHBLOCK-", "VTSCRIPPET-",
                               "vtcodeblock-", "7", "12", QString(QChar(0x0663)), "TOC", "toc",
                               " min2", " max-3", "\u2028", QString(QChar(0x0B))};
    QRandomGenerator rng(2026);
    for (int sample = 0; sample < 3000; ++sample) {
        QString text;
        // The upper bound is excluded, so a text has 1 to 13 parts.
        const int count = int(rng.bounded(1, 14));
        for (int k = 0; k < count; ++k) text += parts.at(int(rng.bounded(parts.size())));
        QStringList held, expectedHeld;
        const QString expected = referenceHoldComments(text, &expectedHeld);
        EXPECT_EQ(holdHTMLComments(text, &held), expected) << text.toStdString();
        EXPECT_EQ(held, expectedHeld) << text.toStdString();
    }
}

TEST(HeldComments, RestoresPlainAndEscapedForms) {
    const QStringList held = {"<!-- a & b -->", "<!--second-->"};
    EXPECT_EQ(replaceHTMLComments("<p><!--VTHTMLCOMMENT-1--></p><!--VTHTMLCOMMENT-0-->", held),
              "<p><!--second--></p><!-- a & b -->");
    // An escaped placeholder stands where the page shows text, so the comment goes back escaped
    // too, its ampersand included.
    EXPECT_EQ(replaceHTMLComments("<code>&lt;!--VTHTMLCOMMENT-0--&gt;</code>", held),
              "<code>&lt;!-- a &amp; b --&gt;</code>");
    // Lower case is accepted here, unlike for code placeholders.
    EXPECT_EQ(replaceHTMLComments("<!--vthtmlcomment-1-->", held), "<!--second-->");
    // An index without an entry stays as it is.
    EXPECT_EQ(replaceHTMLComments("<!--VTHTMLCOMMENT-7-->", held), "<!--VTHTMLCOMMENT-7-->");
    EXPECT_EQ(replaceHTMLComments("x", {}), "x");
}

TEST(HeldComments, RoundTripKeepsTheText) {
    // The unclosed tail matters: "inline" gets 0, "quoted" gets 1 and the tail gets 2, so
    // restoring has to go by number and not by position.
    const QString text = "# T\n<!-- \"quoted\" -->\npara <!--inline--> end\n<!-- tail";
    QStringList held;
    const QString placeheld = holdHTMLComments(text, &held);
    EXPECT_FALSE(placeheld.contains("quoted"));
    EXPECT_EQ(replaceHTMLComments(placeheld, held), text);
}

TEST(HeldCode, RendersAndHoldsFencedBlocks) {
    // Code blocks are numbered from the first to the last, the reverse of comments. A fence closes
    // only at one that is long enough, so four backticks can hold three. Spaces at the end of the
    // code go, and a line feed follows the placeholder even where the text ended at the fence. A
    // fence that never closes is no block and stays as text.
    const QList<HoldCase> cases = {
        {"language word",
         "```python\nx = 1 < 2   \n```\n",
         "<!--VTCODEBLOCK-0-->\n",
         {"<pre><code class=\"language-python\">x = 1 &lt; 2</code></pre>"}},
        {"four backticks hold three",
         "````\na\n```\nb\n````\nafter",
         "<!--VTCODEBLOCK-0-->\nafter",
         {"<pre><code>a\n```\nb</code></pre>"}},
        {"brace info block",
         "``` {.python .numberLines}\ncode\n```",
         "<!--VTCODEBLOCK-0-->\n",
         {"<pre><code class=\"language-python numberLines\">code</code></pre>"}},
        {"mermaid keeps ampersands",
         "```mermaid\nA-->B & C\n```\n",
         "<!--VTCODEBLOCK-0-->\n",
         {"<pre><code class=\"mermaid\">A--&gt;B & C</code></pre>"}},
        {"trailing lang attribute",
         "```\ncode\n```\n{lang=ruby}\nnext",
         "<!--VTCODEBLOCK-0-->\n\nnext",
         {"<pre><code class=\"language-ruby\">code</code></pre>"}},
        {"tilde fence",
         "~~~\n<b>\n~~~\n",
         "<!--VTCODEBLOCK-0-->\n",
         {"<pre><code>&lt;b&gt;</code></pre>"}},
        {"indented fence keeps the next line's indentation",
         "- item\n\n  ```\n  x\n  ```\n  more",
         "- item\n\n  <!--VTCODEBLOCK-0-->\n  more",
         {"<pre><code>  x</code></pre>"}},
        {"class text is escaped",
         "```a\"onmouseover=x\ncode\n```",
         "<!--VTCODEBLOCK-0-->\n",
         {"<pre><code class=\"language-a&quot;onmouseover=x\">code</code></pre>"}},
        {"two blocks count up",
         "```\na\n```\ntext\n```\nb\n```\n",
         "<!--VTCODEBLOCK-0-->\ntext\n<!--VTCODEBLOCK-1-->\n",
         {"<pre><code>a</code></pre>", "<pre><code>b</code></pre>"}},
        {"unterminated fence stays", "```\ncode without end\n", "```\ncode without end\n", {}},
    };
    for (const HoldCase& c : cases) {
        QStringList held;
        EXPECT_EQ(holdFencedCodeBlocks(c.text, &held), c.expectedText) << c.name;
        EXPECT_EQ(held, c.expectedHeld) << c.name;
    }
}

TEST(HeldCode, NumberingGoesOnAfterPlaceholdersAlreadyInTheText) {
    // Placeholders left by the render pipeline keep their numbers and are not ours to restore.
    const QString text = "<!--VTCODEBLOCK-0-->\n<!--VTCODEBLOCK-1-->\n```\nnew\n```\n";
    QStringList held;
    const QString out = holdFencedCodeBlocks(text, &held);
    EXPECT_EQ(out, "<!--VTCODEBLOCK-0-->\n<!--VTCODEBLOCK-1-->\n<!--VTCODEBLOCK-2-->\n");
    // The list is filled up with null entries for 0 and 1, so that the new block's index equals
    // its number, 2.
    ASSERT_EQ(held.size(), 3);
    EXPECT_TRUE(held[0].isNull());
    // A null entry means the placeholder belongs to someone else and is left in place.
    EXPECT_EQ(replaceFencedCodeBlocks(out, held),
              "<!--VTCODEBLOCK-0-->\n<!--VTCODEBLOCK-1-->\n<pre><code>new</code></pre>\n");
}

TEST(HeldCode, RestoresEitherEndEscaped) {
    const QStringList held = {"<pre><code>x</code></pre>"};
    // Each end may be escaped on its own, and the stored HTML goes in unchanged in all four cases.
    // It was escaped when it was held, so escaping it again would show its tags as text.
    for (const QString& placeholder :
         {QString("<!--VTCODEBLOCK-0-->"), QString("&lt;!--VTCODEBLOCK-0--&gt;"),
          QString("<!--VTCODEBLOCK-0--&gt;"), QString("&lt;!--VTCODEBLOCK-0-->")})
        EXPECT_EQ(replaceFencedCodeBlocks("<p>" + placeholder + "</p>", held),
                  "<p><pre><code>x</code></pre></p>")
            << placeholder.toStdString();
    EXPECT_EQ(replaceFencedCodeBlocks("<!--VTCODEBLOCK-3-->", held), "<!--VTCODEBLOCK-3-->");
    EXPECT_EQ(replaceFencedCodeBlocks("", held), "");
}

TEST(HeldCode, StripReplacesEachBlockByOneLineFeed) {
    // The line feed after "a" stays, and the block together with the one after it becomes a single
    // line feed, which gives "a\n\nb".
    EXPECT_EQ(stripFencedCodeBlocksFromString("a\n```\nx\n```\nb"), "a\n\nb");
    EXPECT_EQ(stripFencedCodeBlocksFromString("no fences"), "no fences");
}

TEST(Mermaid, RemovesOnlyAdjacentRepeats) {
    const QString a = "<pre><code class=\"mermaid\">graph TD; A-->B</code></pre>";
    const QString b = "<pre><code class=\"mermaid\">graph TD; C-->D</code></pre>";
    struct Case {
        const char* name;
        QString html, expected;
    };
    // A repeat goes together with the line feed before it or after it, so three in a row leave one
    // block and one line feed. A paragraph between two equal diagrams keeps both.
    const QList<Case> cases = {
        {"two adjacent", a + "\n" + a + "\n", a + "\n"},
        {"three adjacent", a + "\n" + a + "\n" + a, a + "\n"},
        {"different adjacent", a + "\n" + b, a + "\n" + b},
        {"repeated on purpose, apart", a + "\n<p>again:</p>\n" + a, a + "\n<p>again:</p>\n" + a},
        {"no mermaid", "<p>x</p>", "<p>x</p>"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dedupeAdjacentMermaidCodeBlocksInHTML(c.html), c.expected) << c.name;
}

TEST(Placeholders, RecognisesExactlyOnePlaceholderOrTOC) {
    struct Case {
        QString line;
        bool expected;
    };
    // The whole line has to match, so one space at the end is enough to fail. Scrippet
    // placeholders are not among the accepted kinds, and a contents marker may have two values but
    // not three.
    const QList<Case> cases = {
        {"<!--VTHTMLCOMMENT-0-->", true},
        {"<!--VTCODEBLOCK-12-->", true},
        {"<!--VTMATHINLINE-3-->", true},
        {"<!--VTMATHBLOCK-3-->", true},
        {"<!--TOC-->", true},
        {"<!-- toc max3 -->", true},
        {"<!--TOC min2 max4-->", true},
        {"<!--VTSCRIPPET-1-->", false},
        {"<!--VTCODEBLOCK-x-->", false},
        {"<!--VTCODEBLOCK-1--> ", false},
        {"<!-- note -->", false},
        {"<!--TOC min2 max4 max5-->", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTIsHeldPlaceholderLine(c.line), c.expected) << c.line.toStdString();
}

TEST(LineHelpers, TrimLinesAndMermaidEscaping) {
    // White space goes from the end of each line only; the indentation before "c" stays. The
    // carriage return, the line feed and U+2028 each end a line and become a line feed, so "\r\n"
    // gives two.
    EXPECT_EQ(trimLines("a  \r\nb\t\n  c \u2028d "), "a\n\nb\n  c\nd");
    EXPECT_EQ(trimLines(""), "");
    // Only the angle brackets are escaped. The ampersand stays as written, as the mermaid case of
    // the code table also expects.
    EXPECT_EQ(escapeMermaidContentForHTML("A-->B & <C>"), "A--&gt;B & &lt;C&gt;");
    EXPECT_EQ(escapeMermaidContentForHTML(QString()), "");
}

TEST(HeldBlocks, MegabyteLinesStayLinear) {
    // The line has 1048576 characters. No clock is read here, so work that grew with the square of
    // the length would show as a test that hardly ends.
    const QString line(1 << 20, u'x');
    QStringList comments;
    const QString unclosed = "<!--" + line;
    EXPECT_EQ(holdHTMLComments(unclosed, &comments), "<!--VTHTMLCOMMENT-0-->");
    EXPECT_EQ(comments, QStringList{unclosed});

    QStringList code;
    const QString fence = "```\n" + line + "\n```\n";
    EXPECT_EQ(holdFencedCodeBlocks(fence, &code), "<!--VTCODEBLOCK-0-->\n");
    // The 24 extra characters are the wrapper: 11 for "<pre><code>" and 13 for "</code></pre>".
    EXPECT_EQ(code.first().size(), line.size() + 24);
    // The closing fence is missing, so the whole line is searched for nothing and the text must
    // come back as it was.
    const QString open = "```\n" + line;
    EXPECT_EQ(holdFencedCodeBlocks(open, &code), open);
}

// ---- The placeholder scan against the expressions it replaces ----

namespace {

// With mixedEnds each end may be plain or escaped on its own; otherwise both must be alike.
// ignoreCase applies to the whole placeholder, including "&LT;".
struct PlaceholderForm {
    const char* name;
    const char* kind;
    bool mixedEnds, ignoreCase;
};

// The expression each form of the scan stands for; group "d" is the number, and the opening was
// escaped when the match starts with "&".
QString referencePutBack(const QString& text, const PlaceholderForm& form,
                         const std::function<std::optional<QString>(qsizetype, bool)>& replace) {
    const QString k = QString::fromLatin1(form.kind);
    // The first pattern has its digits in group 2. The second has one branch for the plain form,
    // with its digits in group 2, and one for the escaped form, with its digits in group 3.
    const QString pattern =
        form.mixedEnds ? QStringLiteral("(?:<|&lt;)(!--%1-(\\d+)--)(?:>|&gt;)").arg(k)
                       : QStringLiteral("(<!--%1-(\\d+)-->|&lt;!--%1-(\\d+)--&gt;)").arg(k);
    const platform::Regex re(pattern, platform::RegexDotAll | (form.ignoreCase
                                                                  ? platform::RegexCaseInsensitive
                                                                  : platform::RegexNone));
    return re.replaceAll(text, [&](const platform::RegexMatch& m) {
        const int group = m.hasGroup(2) ? 2 : 3;
        bool ok = false;
        const qsizetype n = QStringView(text).mid(m.start(group), m.length(group)).toLongLong(&ok);
        // A number too large for 64 bits sets ok to false, and the replacement is then not asked.
        // Such a match keeps its text, just like one for which the replacement gives nothing.
        const std::optional<QString> r =
            ok ? replace(n, text.at(m.start()) == u'&') : std::optional<QString>();
        return r ? *r : m.captured(text);
    });
}

// Stands in for the held list and has entries 0 to 9 only, so 12 tests a number without an entry.
// The "e" makes the escaped flag visible: an escaped 2 gives "[2e]".
std::optional<QString> numbered(qsizetype n, bool escaped) {
    if (n >= 10) return std::nullopt;
    return QStringLiteral("[%1%2]").arg(n).arg(escaped ? "e" : "");
}

const QList<PlaceholderForm> kPlaceholderForms = {
    {"code, either end escaped", "VTCODEBLOCK", true, false},
    {"scrippet, both ends alike", "VTSCRIPPET", false, false},
    {"comment, without case", "VTHTMLCOMMENT", false, true},
};

}  // namespace

TEST(HeldPlaceholders, ScanFindsWhatTheExpressionFinds) {
    // Mostly texts that just miss or just reach a match: a dash too few or too many, an opener
    // broken off before a real one, a number that overflows, and digits of other scripts.
    const QStringList tricky = {
        "", "<!--VTCODEBLOCK-0-->", "&lt;!--VTCODEBLOCK-1--&gt;", "<!--VTCODEBLOCK-2--&gt;",
        "&lt;!--VTCODEBLOCK-0-->", "<<!--VTCODEBLOCK-0-->>", "&lt;&lt;!--VTCODEBLOCK-1--&gt;&gt;",
        "<!--VTCODEBLOCK--->", "<!--VTCODEBLOCK-00007-->", "<!--VTCODEBLOCK-99999999999999999999-->",
        "<!--VTCODEBLOCK-1--->", "<!--VTCODEBLOCK-1-- >", "!--VTCODEBLOCK-1-->",
        "<!--vtcodeblock-1-->", "&LT;!--VTCODEBLOCK-1--&GT;", "<!--VTCODEBLOCK-1-->tail",
        "<!--VTCODEBLOCK-0--><!--VTCODEBLOCK-1-->", "<!--VTCODEBLOCK-<!--VTCODEBLOCK-1-->",
        "<!--VTCODEBLOCK-1<!--VTCODEBLOCK-2-->", QString::fromUtf8("<!--VTCODEBLOCK-\u0663-->"),
        QString::fromUtf8("<!--VTCODEBLOCK-1\u0663-->"), "<!--VTSCRIPPET-1-->",
        "&lt;!--VTSCRIPPET-2--&gt;", "<!--VTSCRIPPET-2--&gt;", "&lt;!--VTSCRIPPET-2-->",
        "<!--vtHtmlComment-1-->", "&Lt;!--VTHTMLCOMMENT-2--&gT;", "<!--VTHTMLCOMMENT-1--&gt;",
        "<!--VT\u212AODEBLOCK-1-->", "x <!-- VTCODEBLOCK-1 --> y",
    };
    // Random texts of noise and near-placeholders, each part of a placeholder drawn from its
    // right form and the forms that almost match.
    const QStringList noise = {"<", "&", ";", "!", "-", ">", "x", "\n", "&lt;", "&gt;",
                               QString(QChar(0x212A)), QString(QChar(0x017F))};
    // The right forms are repeated to raise their share, here three plain and three escaped among
    // twelve. Without that, few samples would hold a whole placeholder.
    const QStringList opens = {"<", "<", "<", "&lt;", "&lt;", "&lt;", "&LT;", "&Lt;", "", "<<", "&lt", "&amp;lt;"};
    const QStringList digits = {"0", "1", "2", "3", "12", "007", "", "99999999999999999999",
                                QString(QChar(0x0663)), "1" + QString(QChar(0x0663)),
                                QString(QChar(0xFF13)), QString::fromUtf8("\xF0\x9D\x9F\x91")};
    const QStringList dashes = {"--", "--", "--", "--", "--", "-", "---", ""};
    const QStringList closes = {">", ">", ">", "&gt;", "&gt;", "&gt;", "&GT;", "&gT;", "", "&gt", " >", ">>"};
    auto pick = [](QRandomGenerator& r, const QStringList& list) {
        return list.at(int(r.bounded(list.size())));
    };
    QRandomGenerator rng(1616);
    for (const PlaceholderForm& form : kPlaceholderForms) {
        const QLatin1StringView kind(form.kind);
        const QString name = QString::fromLatin1(form.kind);
        const QStringList kinds = {name, name, name, name.toLower(), name.left(1) + name.mid(1).toLower(),
                                   name.chopped(1), "VTMATHBLOCK", name + "X"};
        // Every form runs over all the texts, because a placeholder that is right for one form is
        // a near miss for the others.
        for (const QString& text : tricky)
            EXPECT_EQ(replaceHeldPlaceholders(text, kind, form.mixedEnds, form.ignoreCase, numbered),
                      referencePutBack(text, form, numbered))
                << form.name << ": " << text.toStdString();
        int replaced = 0;
        for (int sample = 0; sample < 4000; ++sample) {
            QString text;
            const int parts = 1 + int(rng.bounded(5));
            for (int i = 0; i < parts; ++i) {
                // About one part in three is noise, so placeholders also stand next to loose
                // brackets and ampersands.
                if (rng.bounded(3) == 0) {
                    text += pick(rng, noise);
                    continue;
                }
                text += pick(rng, opens) + (rng.bounded(8) ? "!--" : "!-") + pick(rng, kinds) +
                        (rng.bounded(8) ? "-" : "") + pick(rng, digits) + pick(rng, dashes) +
                        pick(rng, closes);
            }
            const QString expected = referencePutBack(text, form, numbered);
            // Stops at the first difference, so the message names the sample and its text without
            // thousands more after it.
            ASSERT_EQ(replaceHeldPlaceholders(text, kind, form.mixedEnds, form.ignoreCase, numbered),
                      expected)
                << form.name << ", sample " << sample << ": " << text.toStdString();
            if (expected != text) ++replaced;
        }
        // Guards the test itself: if the samples hardly ever held a placeholder, both sides would
        // agree merely by leaving the text alone.
        EXPECT_GT(replaced, 50) << form.name << ": too few samples hold a placeholder";
    }
}

// A page's part between two cuts, put back alone, is the put-back page between the places the
// cuts moved to; a cut moves to -1 only where a placeholder found stands across it.
TEST(HeldPlaceholders, CutsMoveToTheirPlacesInThePutBackText) {
    // Number 42 has no entry and the last three pieces are no placeholders, so cuts also fall in
    // and beside text that is not replaced.
    const QStringList pieces = {"x", "\n", "<", "&lt;", "&gt;", ">", "!", "-", "<!--VTCODEBLOCK-1-->",
                                "&lt;!--VTCODEBLOCK-2--&gt;", "<!--VTCODEBLOCK-3--&gt;", "<!--VTCODEBLOCK-42-->",
                                "<!--VTCODEBLOCK-1--", "!--VTCODEBLOCK-1-->", "<!--VTCODEBLOCK-x-->"};
    const auto answer = [](qsizetype n, bool escaped) -> const QString* {
        // Static because the lambda returns a pointer into the list, which has to outlive the
        // call. A null pointer means no entry.
        static const QStringList forms = {"[0]", "[one]", "[two, escaped or not]", "[3]"};
        (void)escaped;
        return n >= 0 && n < forms.size() ? &forms.at(int(n)) : nullptr;
    };
    // Finds placeholders with any number, so 42 counts too: a cut inside it becomes -1 although
    // its text stays.
    const platform::Regex found(QStringLiteral("(?:<|&lt;)!--VTCODEBLOCK-\\d+--(?:>|&gt;)"));
    QRandomGenerator rng(1630);
    int moved = 0, across = 0;
    for (int sample = 0; sample < 300; ++sample) {
        QString text;
        const int parts = 1 + int(rng.bounded(8));
        for (int i = 0; i < parts; ++i) text += pieces.at(int(rng.bounded(pieces.size())));
        const QString whole = replaceHeldPlaceholders(text, QLatin1StringView("VTCODEBLOCK"), true, false, answer);
        const QList<platform::RegexMatch> matches = found.allMatches(text);
        for (qsizetype a = 0; a <= text.size(); ++a) {
            // The step of 1 to 3 thins out the pairs. From a = 0, b takes 0, 1, 3, 4, 6, 7 and so
            // on; from a = 2 it takes 2, 5, 8.
            for (qsizetype b = a; b <= text.size(); b += 1 + b % 3) {
                // The array goes in with places in the text and comes back with places in the
                // result, so a fresh one is needed for each call.
                qsizetype cuts[2] = {a, b};
                ASSERT_EQ(replaceHeldPlaceholders(text, QLatin1StringView("VTCODEBLOCK"), true, false, answer,
                                                  nullptr, cuts),
                          whole);
                for (int k = 0; k < 2; ++k) {
                    const qsizetype at = k == 0 ? a : b;
                    const bool inside = std::any_of(matches.begin(), matches.end(), [&](const platform::RegexMatch& m) {
                        // Both comparisons are strict: a cut right before or right after a
                        // placeholder is not inside it and has a place in the result.
                        return m.start() < at && at < m.end();
                    });
                    ASSERT_EQ(cuts[k] < 0, inside) << text.toStdString() << " at " << at;
                }
                if (cuts[0] < 0 || cuts[1] < 0) {
                    ++across;
                    continue;
                }
                // With the text "x<!--VTCODEBLOCK-1-->" and cuts 1 and 21, the whole becomes
                // "x[one]" and the cuts move to 1 and 6. The part alone gives "[one]", which is
                // the same five characters.
                ASSERT_EQ(replaceHeldPlaceholders(text.mid(a, b - a), QLatin1StringView("VTCODEBLOCK"), true, false,
                                                  answer),
                          whole.mid(cuts[0], cuts[1] - cuts[0]))
                    << text.toStdString() << " [" << a << ", " << b << ")";
                ++moved;
            }
        }
    }
    // Both kinds of outcome must have come up often enough, or the checks in the loop would prove
    // little.
    EXPECT_GT(moved, 1000);
    EXPECT_GT(across, 100);
}
