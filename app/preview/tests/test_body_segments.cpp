#include <QElapsedTimer>
#include <QList>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <random>

#include "app/preview/VTBodySegments.h"
#include "tests/support/TimeBounds.h"

namespace {

// "safe" with the pieces as "text|nodes" each, or "unsafe".
std::string describe(const QString& html) {
    const VTBodySegments s = VTSegmentBody(html);
    if (!s.safe) return "unsafe";
    std::string out;
    for (qsizetype i = 0; i < s.count(); ++i) {
        const qsizetype start = s.starts[std::size_t(i)];
        const qsizetype end = i + 1 < s.count() ? s.starts[std::size_t(i + 1)] : html.size();
        if (!out.empty()) out += " ";
        out += "[" + html.mid(start, end - start).toStdString() + "|" + std::to_string(s.nodes[std::size_t(i)]) + "]";
    }
    return out;
}

}  // namespace

TEST(BodySegments, CutsAtTopLevelTagsAndCountsTheirNodes) {
    struct Case {
        const char* html;
        const char* expected;
    } cases[] = {
        {"<h1>A</h1>\n<p>one</p>\n", "[<h1>A</h1>\n|2] [<p>one</p>\n|2]"},
        {"\n  <p>a</p>", "[\n  |1] [<p>a</p>|1]"},
        {"a < b", "[a < b|1]"},
        {"", "[|0]"},
        {"<!-- c --><hr><br/>x", "[<!-- c -->|1] [<hr>|1] [<br/>x|2]"},
        {"<div/>x</div>", "[<div/>x</div>|1]"},  // no self-closing HTML elements
        {"<p title='a>b' data-x=\"</p>\">x</p>", "[<p title='a>b' data-x=\"</p>\">x</p>|1]"},
        {"<p title=\"a value longer than a step, with ' and > in it\" id=''>x</p>",
         "[<p title=\"a value longer than a step, with ' and > in it\" id=''>x</p>|1]"},
        {"<table>\n<tr><td>x</td></tr>\n</table>", "[<table>\n<tr><td>x</td></tr>\n</table>|1]"},
        {"<ul><li>a<ul><li>b</li></ul></li></ul>", "[<ul><li>a<ul><li>b</li></ul></li></ul>|1]"},
        {"<dl><dt>t</dt><dd>d</dd></dl>", "[<dl><dt>t</dt><dd>d</dd></dl>|1]"},
        {"<script>if(a<b)x='</p>'</script>\n", "[<script>if(a<b)x='</p>'</script>\n|2]"},
        {"<style>p>a{}</STYLE >", "[<style>p>a{}</STYLE >|1]"},
        {"<svg><path d='M0'/><title>t<b>x</b></title></svg>", "[<svg><path d='M0'/><title>t<b>x</b></title></svg>|1]"},
        {"<P>x</p><EM>y</Em>", "[<P>x</p>|1] [<EM>y</Em>|1]"},
        // Long runs of text, a '<' that is text in them, at the top level and in foreign content.
        {"<p>a run of text < longer than a step of the search</p>and text after it at the top <hr>",
         "[<p>a run of text < longer than a step of the search</p>and text after it at the top |2] [<hr>|1]"},
        {"<svg><text>a text longer than a step of the search</text></svg>",
         "[<svg><text>a text longer than a step of the search</text></svg>|1]"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(QString::fromUtf8(c.html)), c.expected) << c.html;
}

TEST(BodySegments, RefusesWhatTheParserWouldRearrange) {
    const char* cases[] = {
        "<p>a<div>b</div></p>",          // a block closes the paragraph
        "<p>a",                          // left open
        "</p>",                          // a stray end tag
        "<p><em>x</p></em>",             // misnested
        "<table><tr><td>x</td></tr>text</table>",  // text moved before the table
        "<table><div>x</div></table>",
        "<ul><li>a<li>b</ul>",           // an item closed by the next
        "<h1><h2>x</h2></h1>",
        "<a href=x><a>y</a></a>",
        "<td>x</td>",                    // ignored outside a table
        "<select><option>a</select>",
        "<script><!--</script>",
        "<svg><p>x</p></svg>",           // breaks out of the SVG
        "<!-->",
        "<!DOCTYPE html>",
        "<?php ?>",
        "</>",
        "<noscript><p>n</p></noscript>",
        "<template><p>x</p></template>",
        "<p>a\xc3\xa9<b\xc3\xa9>x</b\xc3\xa9></p>",  // a name this scan does not read
        "<p title=\"open>x</p>",          // a tag that never ends
        "<textarea>x",
        "<table><tr><td>x</td></tr>          and then text, after spaces</table>",
        "<table><colgroup>                   text in a column group</colgroup></table>",
    };
    for (const char* html : cases) EXPECT_EQ(describe(QString::fromUtf8(html)), "unsafe") << html;
    EXPECT_EQ(describe(QString("<p>a") + QChar(0) + "b</p>"), "unsafe");
    EXPECT_EQ(describe(QString("<p>a run of text longer than a step") + QChar(0) + "b</p>"), "unsafe");
    EXPECT_EQ(describe(QString("a run of text at the top, longer than a step") + QChar(0) + "b"), "unsafe");
    // In a quoted value, which the scan passes over at once.
    EXPECT_EQ(describe(QString("<p title=\"a") + QChar(0) + "b\">x</p>"), "unsafe");
    EXPECT_EQ(describe(QString("<p title=\"a value longer than a step") + QChar(0) + "b\">x</p>"), "unsafe");
}

TEST(BodySegments, PatchNamesTheChangedNodesAndText) {
    const QString before = "<h1>A</h1>\n<p>one</p>\n<p>two</p>\n<p>three</p>\n";
    struct Case {
        const char* name;
        QString after;
        qsizetype from, remove, add;
        QString text;
    };
    const QList<Case> cases = {
        {"middle", "<h1>A</h1>\n<p>one</p>\n<p>TWO</p>\n<p>three</p>\n", 4, 2, 2, "<p>TWO</p>\n"},
        {"added first", "<p>zero</p>\n" + before, 0, 0, 2, "<p>zero</p>\n"},
        {"removed last", "<h1>A</h1>\n<p>one</p>\n<p>two</p>\n", 6, 2, 0, ""},
        {"same", before, 8, 0, 0, ""},
        {"all new", "x", 0, 8, 1, "x"},
    };
    const VTBodySegments old = VTSegmentBody(before);
    for (const Case& c : cases) {
        const VTBodyPatch p = VTBodyPatchBetween(before, old, c.after, VTSegmentBody(c.after));
        ASSERT_TRUE(p.valid) << c.name;
        EXPECT_EQ(p.total, 8) << c.name;
        EXPECT_EQ(p.from, c.from) << c.name;
        EXPECT_EQ(p.remove, c.remove) << c.name;
        EXPECT_EQ(p.add, c.add) << c.name;
        EXPECT_EQ(c.after.mid(p.textStart, p.textLength), c.text) << c.name;
    }
    const QString broken = "<p>a<div>";
    EXPECT_FALSE(VTBodyPatchBetween(before, old, broken, VTSegmentBody(broken)).valid);
}

// Changed pieces with equal ones between go as ranges of their own, "from remove add text"
// each; changes side by side stay one range.
TEST(BodySegments, PatchSplitsChangesApartIntoRanges) {
    const QString before = "<h1>A</h1>\n<p>one</p>\n<p>two</p>\n<p>three</p>\n<p>four</p>\n";
    struct Case {
        const char* name;
        QString after;
        QStringList ranges;
    };
    const QList<Case> cases = {
        {"one change", "<h1>A</h1>\n<p>ONE</p>\n<p>two</p>\n<p>three</p>\n<p>four</p>\n",
         {"2 2 2 <p>ONE</p>\n"}},
        {"two apart", "<h1>A</h1>\n<p>ONE</p>\n<p>two</p>\n<p>THREE</p>\n<p>four</p>\n",
         {"2 2 2 <p>ONE</p>\n", "6 2 2 <p>THREE</p>\n"}},
        {"side by side", "<h1>A</h1>\n<p>ONE</p>\n<p>TWO</p>\n<p>three</p>\n<p>four</p>\n",
         {"2 4 4 <p>ONE</p>\n<p>TWO</p>\n"}},
        {"first and last", "<h1>B</h1>\n<p>one</p>\n<p>two</p>\n<p>three</p>\n<p>FOUR</p>\n",
         {"0 2 2 <h1>B</h1>\n", "8 2 2 <p>FOUR</p>\n"}},
        {"added and changed", "<h1>A</h1>\n<p>new</p>\n<p>one</p>\n<p>two</p>\n<p>THREE</p>\n<p>four</p>\n",
         {"2 0 2 <p>new</p>\n", "6 2 2 <p>THREE</p>\n"}},
        {"removed and changed", "<h1>A</h1>\n<p>two</p>\n<p>three</p>\n<p>FOUR</p>\n",
         {"2 2 0 ", "8 2 2 <p>FOUR</p>\n"}},
        // (Pieces of one length, told apart by their text.)
        {"two swapped", "<h1>A</h1>\n<p>two</p>\n<p>one</p>\n<p>three</p>\n<p>four</p>\n",
         {"2 0 2 <p>two</p>\n", "4 2 0 "}},
    };
    const VTBodySegments old = VTSegmentBody(before);
    // The old pieces' hashes made ahead (as the window makes them once an update has gone) give
    // the same ranges.
    const std::vector<std::size_t> ahead = VTPieceFingerprints(before, old);
    for (const Case& c : cases) {
        const VTBodySegments now = VTSegmentBody(c.after);
        for (const bool madeAhead : {false, true}) {
            const VTBodyPatch p = madeAhead ? VTBodyPatchBetween(before, old, c.after, now,
                                                                 VTCommonEndsOfBodies(before, c.after), &ahead)
                                            : VTBodyPatchBetween(before, old, c.after, now);
            ASSERT_TRUE(p.valid) << c.name;
            QStringList ranges;
            for (const VTBodyPatchRange& r : p.ranges)
                ranges << QStringLiteral("%1 %2 %3 ").arg(r.from).arg(r.remove).arg(r.add) +
                              c.after.mid(r.textStart, r.textLength);
            EXPECT_EQ(ranges.join(" | ").toStdString(), c.ranges.join(" | ").toStdString()) << c.name << madeAhead;
        }
    }
}

// Changed pieces whose nodes keep their shape go as edits of those nodes (what the page sets
// where); the rest goes as ranges of markup. An edit reads "kind@top/steps value".
TEST(BodySegments, PatchEditsNodesThatKeepTheirShape) {
    const QString ol = "<ol>\n<li id=\"fn:1\"><p>note x <a href=\"#fnref:1\">b</a></p></li>\n"
                       "<li id=\"fn:2\"><p>note y <a href=\"#fnref:2\">b</a></p></li>\n</ol>\n";
    struct Case {
        const char* name;
        QString before, after;
        QString expected;  // edits, then "ranges:" and the ranges' markup
    };
    const QList<Case> cases = {
        {"a note numbered anew", "<h1>A</h1>\n<p>One<a href=\"#fn:1\" id=\"fnref:1\" class=\"footnote\">1</a>.</p>\n",
         "<h1>A</h1>\n<p>One<a href=\"#fn:2\" id=\"fnref:2\" class=\"footnote\">2</a>.</p>\n",
         "attributes@2/3,1,1 href=#fn:2,id=fnref:2 | text@2/3,1,1,0 2 ranges:"},
        {"a note put in near the start of the list", ol,
         "<ol>\n<li id=\"fn:1\"><p>note z <a href=\"#fnref:1\">b</a></p></li>\n"
         "<li id=\"fn:2\"><p>note x <a href=\"#fnref:2\">b</a></p></li>\n"
         "<li id=\"fn:3\"><p>note y <a href=\"#fnref:3\">b</a></p></li>\n</ol>\n",
         "attributes@0/5,3,1 id=fn:3 | attributes@0/5,3,1,0,2,1,1 href=#fnref:3 | attributes@0/5,1,1 id=fn:2 | "
         "attributes@0/5,1,1,0,2,1,1 href=#fnref:2 | "
         "children@0/5 1+0:2 <li id=\"fn:1\"><p>note z <a href=\"#fnref:1\">b</a></p></li>\n ranges:"},
        {"a link's target", "<p>a <a href=x title=t>l</a></p>\n<p>b <a href=x>l</a></p>\n",
         "<p>a <a href=y title=t>l</a></p>\n<p>b <a href=y>l</a></p>\n",
         "attributes@0/2,1,1 href=y | attributes@2/2,1,1 href=y ranges:"},
        {"text and a value that need parsing", "<p title=a>x</p>\n", "<p title=&amp;>x &lt; y</p>\n",
         "tagmarkup@0/1 <p title=&amp;></p> | textmarkup@0/1,0 x &lt; y ranges:"},
        {"other attributes", "<p>a <img src=a></p>\n", "<p>a <img alt=b src=a></p>\n",
         "tagmarkup@0/2,1,0 <img alt=b src=a> ranges:"},
        {"another element", "<p>x</p>\n<p>y</p>\n", "<div>x</div>\n<p>y</p>\n", " ranges:<div>x</div>\n"},
        {"a table or code compared whole", "<p><code>a</code></p>\n<table><tr><td>a</td></tr></table>\n",
         "<p><code>b</code></p>\n<table><tr><td>b</td></tr></table>\n",
         "children@0/1 0+1:1 <code>b</code> ranges:<table><tr><td>b</td></tr></table>\n"},
        {"a diagram goes as markup", "<div class=mermaid>a</div>\n", "<div class=mermaid>b</div>\n",
         " ranges:<div class=mermaid>b</div>\n"},
    };
    const char* kinds[] = {"text", "attributes", "textmarkup", "tagmarkup", "children"};
    for (const Case& c : cases) {
        const VTBodySegments old = VTSegmentBody(c.before), now = VTSegmentBody(c.after);
        const VTBodyPatch p = VTBodyPatchWithEdits(c.before, old, c.after, now, VTBodyPatchBetween(c.before, old, c.after, now));
        ASSERT_TRUE(p.valid && p.edited) << c.name;
        QStringList edits;
        for (const VTBodyNodeEdit& e : p.edits) {
            QStringList steps;
            for (qsizetype k : e.steps) steps << QString::number(k);
            QString d = QStringLiteral("%1@%2/%3 ").arg(kinds[e.kind]).arg(e.top).arg(steps.join(','));
            if (e.kind == VTBodyNodeEdit::Attributes) {
                QStringList pairs;
                for (qsizetype v = 0; v + 1 < e.values.size(); v += 2) pairs << e.values[v] + '=' + e.values[v + 1];
                d += pairs.join(',');
            } else if (e.kind == VTBodyNodeEdit::Children) {
                d += QStringLiteral("%1+%2:%3 ").arg(e.first).arg(e.remove).arg(e.add) + e.value;
            } else {
                d += e.value;
            }
            edits << d;
        }
        EXPECT_EQ((edits.join(" | ") + " ranges:" + VTBodyPatchText(c.after, p)).toStdString(), c.expected.toStdString()) << c.name;
    }
}

// Notes numbered anew, many of them, go as one renumbering of the nodes that hold them, the
// per-note edits left out; when a node it would reach holds a number that does not move with
// the rest, or what the page reads otherwise, they stay edits.
TEST(BodySegments, NotesNumberedAnewGoAsOneRenumbering) {
    // count notes, one more put in first when inserted; spoil changes the body after that.
    const auto notes = [](int count, bool inserted, const std::function<QString(int, QString)>& spoil = {}) {
        const auto reference = [](int n) {
            return QStringLiteral("<a href=\"#fn:%1\" id=\"fnref:%1\" title=\"see\" class=\"footnote\">%1</a>").arg(n);
        };
        const int shift = inserted ? 1 : 0;
        QString t = "<p>Top" + (inserted ? reference(1) : QString()) + ".</p>\n";
        for (int i = 0; i < count; ++i) {
            const QString para = "<p>Paragraph " + QString::number(i) + reference(i + 1 + shift) + ".</p>\n";
            t += spoil ? spoil(i, para) : para;
        }
        t += "<div class=\"footnotes\">\n<hr />\n<ol>\n\n";
        for (int n = 1; n <= count + shift; ++n)
            t += QStringLiteral("<li id=\"fn:%1\">\n<p>Note %2.&#160;<a href=\"#fnref:%1\" title=\"back\" "
                                "class=\"reversefootnote\">&#160;&#8617;</a></p>\n</li>\n\n")
                     .arg(n)
                     .arg(inserted && n == 1 ? QStringLiteral("new") : QString::number(n - shift));
        return t + "</ol>\n</div>\n";
    };
    const auto foreign = [](int i, QString p) { return i == 7 ? p.replace("Paragraph", "<svg></svg>Paragraph") : p; };
    const auto inTable = [](int i, QString p) {
        return i == 7 ? "<table><tr><td>" + p.trimmed() + "</td></tr></table>\n" : p;
    };
    struct Case {
        const char* name;
        QString before, after;
        std::string expected;  // "from+by spots in tops" (or "none"), then the edits' kinds
    };
    const QList<Case> cases = {
        {"a note put in first", notes(20, false), notes(20, true), "1+1 100 in 21; text children children"},
        {"a few notes go as edits", notes(3, false), notes(3, true), "none"},
        {"a reference that keeps its number", notes(20, false),
         notes(20, true, [](int i, QString p) { return i == 7 ? p.replace(">9</a>", ">8</a>") : p; }),
         "none"},
        {"a touched node with foreign content", notes(20, false, foreign), notes(20, true, foreign), "none"},
        {"another number changed beside the notes", notes(20, false),
         notes(20, true, [](int i, QString p) { return i == 7 ? p.replace("Paragraph 7", "Paragraph 70") : p; }),
         "1+1 100 in 21; text children text children"},
        {"a reference in a table goes with its table", notes(20, false, inTable), notes(20, true, inTable),
         "1+1 97 in 20; text children children"},
    };
    const char* kinds[] = {"text", "attributes", "textmarkup", "tagmarkup", "children"};
    for (const Case& c : cases) {
        const QString& before = c.before;
        const VTBodySegments old = VTSegmentBody(before), now = VTSegmentBody(c.after);
        ASSERT_TRUE(old.safe && now.safe) << c.name;
        const VTBodyPatch p = VTBodyPatchWithEdits(before, old, c.after, now, VTBodyPatchBetween(before, old, c.after, now));
        ASSERT_TRUE(p.valid && p.edited) << c.name;
        std::string got = p.renumber.spots ? std::to_string(p.renumber.from) + "+" + std::to_string(p.renumber.by) + " " +
                                                 std::to_string(p.renumber.spots) + " in " +
                                                 std::to_string(p.renumber.tops.size())
                                           : "none";
        if (p.renumber.spots) {
            got += ";";
            for (const VTBodyNodeEdit& e : p.edits) got += std::string(" ") + kinds[e.kind];
        }
        EXPECT_EQ(got, c.expected) << c.name;
        if (!p.renumber.spots) {
            EXPECT_GT(p.edits.size(), 10u) << c.name;  // the notes as edits
        }
        EXPECT_TRUE(VTBodyPatchArgument(p, 0).contains("renumber:[") == (p.renumber.spots > 0)) << c.name;
    }
}

// A value changed alike in many nodes (a link definition used all over) goes as one change
// of the nodes that hold it, unless one of them holds the old value where it stays.
TEST(BodySegments, AValueChangedAlikeInManyNodesGoesAsOneChange) {
    const auto links = [](int count, const QString& target, const QString& kept = QString()) {
        QString t;
        for (int i = 0; i < count; ++i)
            t += QStringLiteral("<p>Paragraph %1 <a href=\"https://x.org/%2\" title=\"t\">l</a>%3.</p>\n")
                     .arg(i)
                     .arg(target)
                     .arg(i == 5 ? kept : QString());
        return t;
    };
    struct Case {
        const char* name;
        QString before, after;
        std::string expected;  // "name from to count in tops; edits" or "none"
    };
    const QString stays = "<a href=\"https://x.org/one\">k</a>";
    const QList<Case> cases = {
        {"many links", links(20, "one"), links(20, "two"),
         "href https://x.org/one https://x.org/two 20 in 20; 0 edits"},
        {"a few links go as edits", links(5, "one"), links(5, "two"), "none"},
        {"a link that keeps the old value", links(20, "one", stays), links(20, "two", stays), "none"},
        // (In text, or in a tag's other value, the old value is no element's.)
        {"the old value in text too", links(20, "one", " https://x.org/one"), links(20, "two", " https://x.org/one"),
         "href https://x.org/one https://x.org/two 20 in 20; 0 edits"},
        {"the old value in another attribute", links(20, "one", "<b title=\"https://x.org/one\">b</b>"),
         links(20, "two", "<b title=\"https://x.org/one\">b</b>"), "href https://x.org/one https://x.org/two 20 in 20; 0 edits"},
    };
    for (const Case& c : cases) {
        const VTBodySegments old = VTSegmentBody(c.before), now = VTSegmentBody(c.after);
        const VTBodyPatch p = VTBodyPatchWithEdits(c.before, old, c.after, now, VTBodyPatchBetween(c.before, old, c.after, now));
        ASSERT_TRUE(p.valid && p.edited) << c.name;
        std::string got = "none";
        if (p.values.size() == 1) {
            const VTBodyValueChange& v = p.values.front();
            got = (v.name + ' ' + v.from + ' ' + v.to).toStdString() + ' ' + std::to_string(v.count) + " in " +
                  std::to_string(v.tops.size()) + "; " + std::to_string(p.edits.size()) + " edits";
        }
        EXPECT_EQ(got, c.expected) << c.name;
        if (p.values.empty()) {
            EXPECT_GE(p.edits.size(), 5u) << c.name;  // the links as edits
        }
        EXPECT_EQ(VTBodyPatchArgument(p, 0).contains("values:["), !p.values.empty()) << c.name;
    }
}

// Pieces that differ in values changed alike alone are matched from their text: the patch is
// the one matched node by node, also where a piece holds what the text alone cannot vouch for
// (the value in a comment, raw text or an element compared whole, in text too, other changes).
TEST(BodySegments, ValuesChangedAlikeMatchedFromTheTextAsFromTheNodes) {
    // 24 paragraphs with a link each; spoil changes paragraph 7 of both bodies.
    const auto body = [](const QString& href, const QString& title, const std::function<QString(int, QString)>& spoil = {}) {
        QString t = QStringLiteral("<h2 id=\"top\">Top</h2>\n");
        for (int i = 0; i < 24; ++i) {
            QString p = QStringLiteral("<p>Para %1 with <strong>s</strong>, <code>c</code> and "
                                       "<a href=\"%2\"%3>a link</a> <a href=\"#fn:%4\" id=\"fnref:%4\" "
                                       "title=\"see footnote\" class=\"footnote\">%4</a>.</p>\n")
                            .arg(i)
                            .arg(href)
                            .arg(title.isEmpty() ? QString() : QStringLiteral(" title=\"%1\"").arg(title))
                            .arg(i + 1);
            t += spoil ? spoil(i, p) : p;
        }
        return t;
    };
    const auto at7 = [](const QString& what) {
        return [what](int i, QString p) { return i == 7 ? p.replace("a link", what) : p; };
    };
    const auto code7 = [](const QString& what) {
        return [what](int i, QString p) { return i == 7 ? p.replace("<code>c</code>", "<code>" + what + "</code>") : p; };
    };
    const auto wrapped7 = [](const QString& open, const QString& close) {
        return [open, close](int i, QString p) { return i == 7 ? open + p.trimmed() + close + "\n" : p; };
    };
    struct Case {
        const char* name;
        QString before, after;
        int values;  // value changes the patch makes
    };
    const QString a = "https://x.org/a", b = "https://x.org/b?q=1";
    const QList<Case> cases = {
        {"an address", body(a, ""), body(b, ""), 1},
        {"an address and a title", body(a, "A"), body(b, "B"), 2},
        {"a title put in", body(a, ""), body(a, "B"), 0},
        {"a value in a comment", body(a, "", at7("<!-- <a href=\"" + a + "\">x</a> -->l")),
         body(b, "", at7("<!-- <a href=\"" + a + "\">x</a> -->l")), 0},
        {"a value in raw text", body(a, "", at7("<script>var u='" + a + "'</script>")),
         body(b, "", at7("<script>var u='" + a + "'</script>")), 1},
        {"a link in a table", body(a, "", wrapped7("<table><tr><td>", "</td></tr></table>")),
         body(b, "", wrapped7("<table><tr><td>", "</td></tr></table>")), 1},
        {"a link in code", body(a, "", code7("<a href=\"" + a + "\">c</a>")),
         body(b, "", code7("<a href=\"" + b + "\">c</a>")), 0},
        {"the address as text too", body(a, "", at7(a)), body(b, "", at7(b)), 1},
        {"the address as text left", body(a, "", at7(a)), body(b, "", at7(a)), 1},
        {"another change beside", body(a, ""), body(b, "", at7("a changed link")), 1},
        // (The pieces before the seventh are read before the title's change is known.)
        {"a title changed from the seventh on", body(a, "A"),
         body(b, "A", [](int i, QString p) { return i >= 7 ? p.replace("title=\"A\"", "title=\"B\"") : p; }), 2},
        {"a value that needs parsing", body(a, ""), body(a + "&amp;x", ""), 0},
        {"the old value kept in one link", body(a, "", at7("l</a> <a href=\"" + a + "\">k")),
         body(b, "", at7("l</a> <a href=\"" + a + "\">k")), 0},
        {"notes numbered anew too", body(a, ""),
         body(b, "", [](int, QString p) { return p.replace(QRegularExpression("(fn(ref)?:|>)(\\d+)(\"|</a>)"), "\\1x\\3\\4"); }), 1},
        {"other quotes and names in capitals", body(a, "").replace("<a href=\"" + a + "\"", "<A HREF='" + a + "'"),
         body(b, "").replace("<a href=\"" + b + "\"", "<A HREF='" + b + "'"), 1},
        {"an image's address", body(a, "", at7("<img src=\"p.png\" alt=\"x\" />")).replace("</strong>", "</strong><img src=\"p.png\" alt=\"\" />"),
         body(a, "", at7("<img src=\"q.png\" alt=\"x\" />")).replace("</strong>", "</strong><img src=\"q.png\" alt=\"\" />"), 1},
    };
    const auto described = [](const VTBodyPatch& p) {
        std::string d = p.valid ? "valid" : "invalid";
        for (const VTBodyValueChange& v : p.values) {
            d += " | value " + (v.name + ' ' + v.from + ' ' + v.to).toStdString() + ' ' + std::to_string(v.count) + " in";
            for (qsizetype t : v.tops) d += ' ' + std::to_string(t);
        }
        for (const VTBodyNodeEdit& e : p.edits) {
            d += " | edit " + std::to_string(e.kind) + '@' + std::to_string(e.top) + '/';
            for (qsizetype k : e.steps) d += std::to_string(k) + ',';
            d += ' ' + (e.value + ' ' + e.values.join(',')).toStdString();
        }
        for (const VTBodyPatchRange& r : p.ranges)
            d += " | range " + std::to_string(r.from) + '-' + std::to_string(r.remove) + '+' + std::to_string(r.add);
        return d + " | renumber " + std::to_string(p.renumber.spots);
    };
    for (const Case& c : cases) {
        const VTBodySegments old = VTSegmentBody(c.before), now = VTSegmentBody(c.after);
        ASSERT_TRUE(old.safe && now.safe) << c.name;
        const VTBodyPatch between = VTBodyPatchBetween(c.before, old, c.after, now);
        const VTBodyPatch fromText = VTBodyPatchWithEdits(c.before, old, c.after, now, between);
        const VTBodyPatch fromNodes = VTBodyPatchWithEdits(c.before, old, c.after, now, between, false);
        ASSERT_TRUE(fromText.valid && fromText.edited) << c.name;
        EXPECT_EQ(described(fromText), described(fromNodes)) << c.name;
        EXPECT_EQ(qsizetype(fromText.values.size()), c.values) << c.name << ": " << described(fromText);
    }
}

// Notes numbered anew, the pieces and the list items that differ in their numbers alone
// matched from their text: the same patch as matching every piece from its nodes, when the
// renumbering takes all of a piece's numbers and when it takes only some of them.

// A patch written out whole, for comparing two ways of making it.
static std::string describedPatch(const VTBodyPatch& p) {
    std::string d = p.valid ? "valid" : "invalid";
    d += " | renumber " + std::to_string(p.renumber.from) + '+' + std::to_string(p.renumber.by) + ' ' +
         std::to_string(p.renumber.spots) + ' ' + std::to_string(p.renumber.check) + " in";
    for (qsizetype t : p.renumber.tops) d += ' ' + std::to_string(t);
    for (const VTBodyNodeEdit& e : p.edits) {
        d += " | edit " + std::to_string(e.kind) + '@' + std::to_string(e.top) + '/';
        for (qsizetype k : e.steps) d += std::to_string(k) + ',';
        d += ' ' + (e.value + ' ' + e.values.join(',')).toStdString() + ' ' + std::to_string(e.first) + ' ' +
             std::to_string(e.remove) + ' ' + std::to_string(e.add);
    }
    for (const VTBodyPatchRange& r : p.ranges)
        d += " | range " + std::to_string(r.from) + '-' + std::to_string(r.remove) + '+' + std::to_string(r.add);
    return d;
}

TEST(BodySegments, NotesNumberedAnewMatchedFromTheTextAsFromTheNodes) {
    // count paragraphs with a reference each (two in paragraph 5), the notes after them;
    // first: notes put in before the paragraphs' (negative: the paragraphs' first notes gone);
    // spoil changes a paragraph's text.
    const auto notes = [](int count, int first, bool idFirst, const std::function<QString(int, QString)>& spoil = {}) {
        const auto reference = [idFirst](int n) {
            return idFirst ? QStringLiteral("<a id=\"fnref:%1\" href=\"#fn:%1\" class=\"footnote\">%1</a>").arg(n)
                           : QStringLiteral("<a href=\"#fn:%1\" id=\"fnref:%1\" class=\"footnote\">%1</a>").arg(n);
        };
        QString t = "<p>Top";
        for (int k = 1; k <= std::max(first, 0); ++k) t += reference(k);
        t += ".</p>\n";
        int n = std::max(first, 0);
        for (int i = 0; i < count; ++i) {
            QString para = "<p>Paragraph " + QString::number(i);
            if (i >= -first) para += reference(++n);
            if (i == 5) para += " and" + reference(++n);
            para += ".</p>\n";
            t += spoil ? spoil(i, para) : para;
        }
        t += "<div class=\"footnotes\">\n<hr />\n<ol>\n\n";
        for (int k = 1; k <= n; ++k)
            t += QStringLiteral("<li id=\"fn:%1\">\n<p>Note %2.&#160;<a href=\"#fnref:%1\" "
                                "class=\"reversefootnote\">&#160;&#8617;</a></p>\n</li>\n\n")
                     .arg(k)
                     .arg(k <= first ? QStringLiteral("new") : QString::number(k - first));
        return t + "</ol>\n</div>\n";
    };
    // Paragraph 5's second reference keeps the number it had.
    const auto keeps = [](int i, QString p) { return i == 5 ? p.replace(QRegularExpression(" and<a (.*)>\\d+</a>"), " and<a \\1>7</a>") : p; };
    const auto numbered = [](int i, QString p) { return i == 9 ? p.replace("Paragraph 9", "Paragraph 90") : p; };
    const auto inTable = [](int i, QString p) { return i == 3 ? "<table><tr><td>" + p.trimmed() + "</td></tr></table>\n" : p; };
    // The body with each note number n written as inBody(n) before the footnotes and as
    // inList(n) in them.
    const auto numberedAs = [](const QString& t, const std::function<int(int)>& inBody, const std::function<int(int)>& inList) {
        static const QRegularExpression number(QStringLiteral("(fn:|fnref:|footnote\">)(\\d+)"));
        const qsizetype list = t.indexOf(QStringLiteral("<div class=\"footnotes\">"));
        QString out;
        qsizetype copied = 0;
        for (auto it = number.globalMatch(t); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int n = m.captured(2).toInt();
            out += t.mid(copied, m.capturedStart(2) - copied) + QString::number(m.capturedStart() < list ? inBody(n) : inList(n));
            copied = m.capturedEnd(2);
        }
        return out + t.mid(copied);
    };
    const auto shifted = [](int n) { return n >= 2 ? n + 1 : n; };
    struct Case {
        const char* name;
        QString before, after;
    };
    const QList<Case> cases = {
        {"a note put in first", notes(24, 0, false), notes(24, 1, false)},
        {"two notes put in first", notes(24, 0, false), notes(24, 2, false)},
        {"a note taken out", notes(24, 1, false), notes(24, 0, false)},
        {"ids written before the addresses", notes(24, 0, true), notes(24, 1, true)},
        {"the first paragraphs' notes gone", notes(24, 0, false), notes(24, -2, false)},
        {"a piece's second reference keeps its number", notes(24, 0, false, keeps), notes(24, 1, false, keeps)},
        {"another number changed beside the notes", notes(24, 0, false), notes(24, 1, false, numbered)},
        {"a reference in a table", notes(24, 0, false, inTable), notes(24, 1, false, inTable)},
        {"a few notes", notes(3, 0, false), notes(3, 1, false)},
        {"one piece's numbers by two steps", notes(24, 2, false),
         numberedAs(notes(24, 2, false), [&](int n) { return n == 1 ? 50 : shifted(n); }, shifted)},
        {"one item's numbers by two steps", notes(24, 2, false),
         numberedAs(notes(24, 2, false), shifted, [&](int n) { return n == 1 ? 50 : shifted(n); })},
    };
    const auto described = describedPatch;
    qsizetype renumbered = 0;
    for (const Case& c : cases) {
        const VTBodySegments old = VTSegmentBody(c.before), now = VTSegmentBody(c.after);
        ASSERT_TRUE(old.safe && now.safe) << c.name;
        const VTBodyPatch between = VTBodyPatchBetween(c.before, old, c.after, now);
        const VTBodyPatch fromText = VTBodyPatchWithEdits(c.before, old, c.after, now, between);
        const VTBodyPatch fromNodes = VTBodyPatchWithEdits(c.before, old, c.after, now, between, false);
        ASSERT_TRUE(fromText.valid && fromText.edited) << c.name;
        EXPECT_EQ(described(fromText), described(fromNodes)) << c.name;
        renumbered += fromText.renumber.spots > 0;
    }
    // Most cases go as a renumbering; some do not.
    EXPECT_GE(renumbered, 5);
    EXPECT_LT(renumbered, qsizetype(cases.size()));
}

// Nodes every note number of which moved by one step are taken by the renumbering whole: the
// same patch as matching every piece from its nodes, whether the step is the renumbering's or
// another, and beside nodes whose numbers moved otherwise or whose text changed as well.
TEST(BodySegments, NodesWhoseNumbersAllMovedAlikeGoWithTheRenumbering) {
    // refs[i]: the notes paragraph i refers to (the first is the top one); notes: each note's
    // number and text.
    struct Body {
        std::vector<std::vector<int>> refs;
        std::vector<std::pair<int, QString>> notes;
    };
    const auto html = [](const Body& b) {
        QString t;
        for (std::size_t i = 0; i < b.refs.size(); ++i) {
            t += i ? "<p>Paragraph " + QString::number(i) : QStringLiteral("<p>Top");
            for (int n : b.refs[i])
                t += QStringLiteral("<a href=\"#fn:%1\" id=\"fnref:%1\" class=\"footnote\">%1</a>").arg(n);
            t += ".</p>\n";
        }
        t += "<div class=\"footnotes\">\n<hr />\n<ol>\n\n";
        for (const auto& [n, text] : b.notes)
            t += QStringLiteral("<li id=\"fn:%1\">\n<p>%2.&#160;<a href=\"#fnref:%1\" "
                                "class=\"reversefootnote\">&#160;&#8617;</a></p>\n</li>\n\n")
                     .arg(n)
                     .arg(text);
        return t + "</ol>\n</div>\n";
    };
    constexpr int kCount = 24;
    // Paragraph i (from 1) refers to note i + by, note n (from 1 + by) says "Note n - by"; the
    // first `by` notes, put in, are referred to from the top paragraph.
    const auto shifted = [](int by) {
        Body b;
        b.refs.emplace_back();
        for (int n = 1; n <= by; ++n) b.refs.front().push_back(n), b.notes.push_back({n, "New " + QString::number(n)});
        for (int i = 1; i <= kCount; ++i) b.refs.push_back({i + by});
        for (int n = 1 + by; n <= kCount + by; ++n) b.notes.push_back({n, "Note " + QString::number(n - by)});
        return b;
    };
    const auto with = [](Body b, const std::function<void(Body&)>& change) {
        change(b);
        return b;
    };
    struct Case {
        const char* name;
        Body before, after;
        const char* renumbered;  // "from+by spots", or "none"
    };
    const QList<Case> cases = {
        {"notes moved by one step", shifted(0), shifted(1), "1+1 120"},
        {"notes moved by two steps", shifted(0), shifted(2), "1+2 120"},
        {"one paragraph's note moved by two steps, the others by one", shifted(0),
         with(shifted(1), [](Body& b) { b.refs[8] = {10}; }), "1+1 117"},
        {"a note that changes its text as well", shifted(0),
         with(shifted(1), [](Body& b) { b.notes[10].second = "Note changed"; }), "1+1 120"},
        {"a paragraph that changes its text as well", shifted(0),
         with(shifted(1), [](Body& b) { b.refs[6].push_back(99); }), "1+1 120"},
        {"a note removed", shifted(0),
         with(shifted(0), [](Body& b) {
             b.refs[3].clear();
             b.notes.erase(b.notes.begin() + 2);
             for (auto& r : b.refs)
                 for (int& n : r) n = n > 3 ? n - 1 : n;
             for (auto& [n, text] : b.notes) n = n > 3 ? n - 1 : n;
         }),
         "4+-1 105"},
        {"a paragraph with one note moved and one kept", with(shifted(0), [](Body& b) { b.refs[5].push_back(40); }),
         with(shifted(1), [](Body& b) { b.refs[5].push_back(40); }), "none"},
    };
    const auto described = describedPatch;
    for (const Case& c : cases) {
        const QString before = html(c.before), after = html(c.after);
        const VTBodySegments old = VTSegmentBody(before), now = VTSegmentBody(after);
        ASSERT_TRUE(old.safe && now.safe) << c.name;
        const VTBodyPatch between = VTBodyPatchBetween(before, old, after, now);
        const VTBodyPatch fromText = VTBodyPatchWithEdits(before, old, after, now, between);
        const VTBodyPatch fromNodes = VTBodyPatchWithEdits(before, old, after, now, between, false);
        ASSERT_TRUE(fromText.valid && fromText.edited) << c.name;
        EXPECT_EQ(described(fromText), described(fromNodes)) << c.name;
        const std::string got = fromText.renumber.spots ? std::to_string(fromText.renumber.from) + "+" +
                                                              std::to_string(fromText.renumber.by) + " " +
                                                              std::to_string(fromText.renumber.spots)
                                                        : "none";
        EXPECT_EQ(got, c.renumbered) << c.name;
    }
}

// A large footnote list that notes put in, taken out or changed alter in many items is matched
// on nodes read from its text: the same patch as matching it on its tree, also where the list
// holds what that reading leaves to the tree (raw text, foreign content, a start tag changed).
TEST(BodySegments, LargeNoteListsMatchedFromTheirTextAsFromTheirTrees) {
    // Notes 1..count referenced one per paragraph; note n's text is text(n) (empty: its number),
    // the list's start tag open, each note wrapped by item(n, markup).
    // As many as make the list one of the pieces whose nodes are kept for the next save.
    constexpr int kCount = 240;
    struct Notes {
        int count = kCount;
        std::function<QString(int)> text;
        QString open = "<ol>";
        std::function<QString(int, QString)> item;
        QString between = "\n\n";
    };
    const auto body = [](const Notes& d) {
        QString t = "<p>Top.</p>\n";
        for (int n = 1; n <= d.count; ++n)
            t += QStringLiteral("<p>Paragraph %1<a href=\"#fn:%1\" id=\"fnref:%1\" class=\"footnote\">%1</a>.</p>\n").arg(n);
        t += "<div class=\"footnotes\">\n<hr />\n" + d.open + d.between;
        for (int n = 1; n <= d.count; ++n) {
            const QString said = d.text ? d.text(n) : QString();
            QString li = QStringLiteral("<li id=\"fn:%1\">\n<p>Note %2.&#160;<a href=\"#fnref:%1\" title=\"back\" "
                                        "class=\"reversefootnote\">&#160;&#8617;</a></p>\n</li>")
                             .arg(n)
                             .arg(said.isEmpty() ? QString::number(n) : said);
            t += (d.item ? d.item(n, li) : li) + d.between;
        }
        return t + "</ol>\n</div>\n";
    };
    // The notes' texts when one is put in at `at` (its text "new"), the others keeping theirs.
    const auto putIn = [](int at) {
        return [at](int n) { return n == at ? QStringLiteral("new") : QString::number(n > at ? n - 1 : n); };
    };
    const auto takenOut = [](int at) { return [at](int n) { return QString::number(n >= at ? n + 1 : n); }; };
    const auto bigItem = [](int n, QString li) {
        if (n != 5) return li;
        QString list = "<ul>";
        for (int k = 0; k < 60; ++k) list += QStringLiteral("<li>point %1 of a long note</li>\n").arg(k);
        return li.replace("</p>\n</li>", "</p>\n" + list + "</ul>\n</li>");
    };
    const auto bigItemChanged = [&](int n, QString li) { return n == 5 ? bigItem(n, li).replace("point 7 ", "point seven ") : li; };
    const auto holding = [](const QString& what) {
        return [what](int n, QString li) { return n == 9 ? li.replace("<p>Note", "<p>" + what + " Note") : li; };
    };
    const auto script = [](int k) {
        return QStringLiteral("<script>var s = '<b>%1</b>%2';</script>").arg(k).arg(QString(2100, u'x'));
    };
    struct Case {
        const char* name;
        Notes before, after;
    };
    Notes plain;
    const auto with = [&](const std::function<void(Notes&)>& change) {
        Notes d = plain;
        change(d);
        return d;
    };
    const QList<Case> cases = {
        {"a note put in near the start", plain, with([&](Notes& d) { d.count = kCount + 1, d.text = putIn(2); })},
        {"a note put in first", plain, with([&](Notes& d) { d.count = kCount + 1, d.text = putIn(1); })},
        {"a note put in last", plain, with([&](Notes& d) { d.count = kCount + 1, d.text = putIn(kCount + 1); })},
        {"two notes put in", plain, with([&](Notes& d) { d.count = kCount + 2, d.text = [](int n) { return n == 3 || n == 130 ? QStringLiteral("new") : QString::number(n > 130 ? n - 2 : n > 3 ? n - 1 : n); }; })},
        {"a note taken out", plain, with([&](Notes& d) { d.count = kCount - 1, d.text = takenOut(4); })},
        {"a note's text changed and one put in", plain,
         with([&](Notes& d) { d.count = kCount + 1, d.text = [](int n) { return n == 2 ? QStringLiteral("new") : n == 20 ? QStringLiteral("changed") : QString::number(n > 2 ? n - 1 : n); }; })},
        {"notes without separating text", with([&](Notes& d) { d.between = ""; }),
         with([&](Notes& d) { d.between = "", d.count = kCount + 1, d.text = putIn(2); })},
        {"a long note with a list of its own", with([&](Notes& d) { d.item = bigItem; }),
         with([&](Notes& d) { d.item = bigItemChanged, d.count = kCount + 1, d.text = putIn(12); })},
        {"a comment and code in a note", with([&](Notes& d) { d.item = holding("<!-- c --><code>x</code>"); }),
         with([&](Notes& d) { d.item = holding("<!-- c --><code>y</code>"), d.count = kCount + 1, d.text = putIn(2); })},
        {"raw text in a note", with([&](Notes& d) { d.item = holding("<script>var a = 1;</script>"); }),
         with([&](Notes& d) { d.item = holding("<script>var a = 1;</script>"), d.count = kCount + 1, d.text = putIn(2); })},
        {"long raw text beside the notes changed", with([&](Notes& d) { d.item = [&](int n, QString li) { return n == 9 ? li + script(1) : li; }; }),
         with([&](Notes& d) { d.item = [&](int n, QString li) { return n == 9 ? li + script(2) : li; }, d.count = kCount + 1, d.text = putIn(2); })},
        {"foreign content in a note", with([&](Notes& d) { d.item = holding("<svg><circle r=\"1\"/></svg>"); }),
         with([&](Notes& d) { d.item = holding("<svg><circle r=\"1\"/></svg>"), d.count = kCount + 1, d.text = putIn(2); })},
        {"the list's start tag changed", plain, with([&](Notes& d) { d.open = "<ol start=\"2\">", d.count = kCount + 1, d.text = putIn(2); })},
        {"names in capitals", with([&](Notes& d) { d.item = [](int, QString li) { return li.replace("<li", "<LI").replace("</li>", "</LI>"); }; }),
         with([&](Notes& d) { d.item = [](int, QString li) { return li.replace("<li", "<LI").replace("</li>", "</LI>"); }, d.count = kCount + 1, d.text = putIn(2); })},
    };
    const auto described = describedPatch;
    qsizetype renumbered = 0;
    for (const Case& c : cases) {
        const QString before = body(c.before), after = body(c.after);
        const VTBodySegments old = VTSegmentBody(before), now = VTSegmentBody(after);
        ASSERT_TRUE(old.safe && now.safe) << c.name;
        const VTBodyPatch between = VTBodyPatchBetween(before, old, after, now);
        // Twice from the text: the second time the old list's nodes are those kept from the first.
        for (int pass = 0; pass < 2; ++pass) {
            const VTBodyPatch fromText = VTBodyPatchWithEdits(before, old, after, now, between);
            const VTBodyPatch onTrees = VTBodyPatchWithEditsOnTrees(before, old, after, now, between);
            ASSERT_TRUE(fromText.valid && fromText.edited) << c.name;
            EXPECT_EQ(described(fromText), described(onTrees)) << c.name << " pass " << pass;
            renumbered += pass == 0 && fromText.renumber.spots > 0;
        }
    }
    VTForgetKeptPieceTrees();
    // Most go as a renumbering.
    EXPECT_GE(renumbered, 8);
}

// Lists nested deep, changed at every level, are matched in time that does not double with
// each level; what the edits make is still the new body (the rest goes as markup).
TEST(BodySegments, EditsOfDeeplyNestedChangesEnd) {
    QString before, after;
    for (int i = 0; i < 60; ++i) {
        before += "<blockquote><p>level</p>";
        after += "<blockquote><p>level!</p><p>new</p>";
    }
    before += "x";
    after += "y";
    for (int i = 0; i < 60; ++i) before += "</blockquote>", after += "</blockquote>";
    const VTBodySegments old = VTSegmentBody(before), now = VTSegmentBody(after);
    ASSERT_TRUE(old.safe && now.safe);
    QElapsedTimer timer;
    timer.start();
    const VTBodyPatch p = VTBodyPatchWithEdits(before, old, after, now, VTBodyPatchBetween(before, old, after, now));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
    EXPECT_TRUE(p.valid && p.edited);
    EXPECT_FALSE(p.edits.empty() && p.ranges.empty());
}

// The segments of an edited body, scanned again only around the edit, are those of a whole
// scan: edits at either end, inside a piece, across pieces, ones that make the body unsafe or
// safe again, and random edits of random bodies.
TEST(BodySegments, EditedBodyScansAsAWholeScan) {
    const auto same = [](const VTBodySegments& a, const VTBodySegments& b) {
        return a.safe == b.safe && (!a.safe || (a.starts == b.starts && a.nodes == b.nodes));
    };
    // count notes numbered from first, references in paragraphs and the notes at the end; a
    // paragraph with a note of its own put in at the top when inserted.
    const auto notes = [](int first, int count, bool inserted) {
        const auto ref = [](int n) {
            return QStringLiteral("<sup><a href=\"#fn:%1\" id=\"fnref:%1\" class=\"footnote\">%1</a></sup>").arg(n);
        };
        QString t = inserted ? "<p>New" + ref(first) + "</p>\n" : QString();
        QString list = inserted ? QStringLiteral("<li id=\"fn:%1\"><p>n</p></li>\n").arg(first) : QString();
        for (int k = 0; k < count; ++k) {
            const int n = first + k + (inserted ? 1 : 0);
            t += "<h2>Part " + QString::number(k) + "</h2>\n<p>Text" + ref(n) + " more.</p>\n";
            list += QStringLiteral("<li id=\"fn:%1\"><p>Note <a href=\"#fnref:%1\" class=\"reversefootnote\">&#8617;</a></p></li>\n")
                        .arg(n);
        }
        return t + "<div class=\"footnotes\">\n<hr>\n<ol>\n" + list + "</ol>\n</div>\n";
    };
    const auto links = [](const QString& href) {
        QString t;
        for (int i = 0; i < 12; ++i)
            t += QStringLiteral("<h2>Part %1</h2>\n<p>A <a href=\"%2\" title='t'>link</a> and <a href=\"#x\">another</a>.</p>\n")
                     .arg(i)
                     .arg(href);
        return t;
    };
    const QString base = "<h1>A</h1>\n<p>one</p>\n<script>x</script>\n<p>two</p>\n<!-- c -->\n<p>three</p>\n";
    const QList<std::pair<QString, QString>> cases = {
        {base, base},
        {base, "x" + base},
        {base, base + "<p>four</p>"},
        {base, QString(base).replace("two", "TWO")},
        {base, QString(base).replace("</p>\n<p>", "</p><p>")},
        {base, QString(base).replace("<p>two</p>", "<p>two")},
        {QString(base).replace("<p>two</p>", "<p>two"), base},
        {base, QString(base).replace("<!-- c -->", "<!-- <p> -->")},
        {base, QString(base).replace("<p>one", "<!-- <p>one")},
        {base, QString(base).replace("x</script>", "x</scr")},
        {base, ""},
        {"", base},
        {"<p>a</p><p>b</p>", "<p>a</p><!<p>b</p>"},
        {"<p>a</p>\n<p>b</p>", "<p>a</p>\n<p>b</p>\n<p>b</p>"},
        // Numbers changed alone, where notes write them and elsewhere.
        {notes(1, 12, false), notes(2, 12, false)},
        {notes(1, 12, false), notes(2, 12, true)},
        {notes(1, 12, true), notes(1, 12, false)},
        {notes(5, 3, false), notes(8, 3, false)},
        {"<p>9</p>\n<p>a</p>\n<p>9</p>", "<p>10</p>\n<p>a</p>\n<p>10</p>"},
        {"<h1>1</h1>\n<p>a</p>\n<h1>1</h1>", "<h2>1</h1>\n<p>a</p>\n<h2>1</h1>"},
        {"<x-fnref:1>a</x-fnref:1>\n<p>b</p>\n<x-fnref:1>c</x-fnref:1>",
         "<x-fnref:2>a</x-fnref:1>\n<p>b</p>\n<x-fnref:2>c</x-fnref:1>"},
        {"<p id=\"fn:1\">a</p>\n<p>b</p>\n<p id=\"fn:1\">c</p>", "<p id=\"fn:1\">a</p><p>b</p>\n<p id=\"fn:2\">c</p><p>"},
        // Quoted values changed alone (a link definition used all over), and values that read otherwise.
        {links("https://x.org/a"), links("https://x.org/b-c?d=1&amp;e")},
        {links("a"), links("")},
        {links("a"), links("a\" title=\"t")},
        {links("a"), links("a<b")},
        {links("a"), links("a--b")},
        {links("a"), links(QStringLiteral("a") + QChar(0))},
        {"<p>x</p>\n<!-- <a href=\"a\"> -->\n<p>y</p>", "<p>x</p>\n<!-- <a href=\"a-->\"> -->\n<p>y</p>"},
        {"<script>var s = '<a href=\"a\">';</script>\n<p>y</p>", "<script>var s = '<a href=\"</script>\">';</script>\n<p>y</p>"},
        {"<p title=a>x</p>\n<p>y</p>", "<p title=b>x</p>\n<p>y</p>"},
    };
    for (const auto& [before, after] : cases)
        EXPECT_TRUE(same(VTSegmentEditedBody(before, VTSegmentBody(before), after), VTSegmentBody(after)))
            << before.toStdString() << " -> " << after.toStdString();

    const char* leaves[] = {"text", " ", "\n", "<!-- c -->", "<br>", "x<y", "&amp;", "<script>a</script>",
                            "<hr>", "<p>p</p>", "<table><tr><td>t</td></tr></table>", "<svg><path/></svg>",
                            "<a href=\"#fn:3\" id=\"fnref:3\" class=\"footnote\">3</a>", "<li id=\"fn:9\">n</li>",
                            "<x-fnref:4>q</x-fnref:4>", "<p>7</p>"};
    const char* tags[] = {"div", "em", "b", "span", "blockquote", "section", "pre", "ul"};
    std::mt19937 random(20261220);
    // Every run of digits made another number (notes numbered anew, and numbers elsewhere).
    const auto renumbered = [&](const QString& text) {
        QString out;
        for (qsizetype i = 0; i < text.size();) {
            if (!text[i].isDigit()) {
                out += text[i++];
                continue;
            }
            while (i < text.size() && text[i].isDigit()) ++i;
            out += QString::number(random() % 12);
        }
        return out;
    };
    std::function<QString(int)> tree = [&](int depth) {
        QString out;
        for (int i = int(random() % 4); i > 0; --i) {
            if (depth > 3 || random() % 3 == 0) {
                out += leaves[random() % std::size(leaves)];
                continue;
            }
            const QString tag = tags[random() % std::size(tags)];
            out += "<" + tag + ">" + tree(depth + 1) + "</" + tag + ">" + (random() % 2 ? "\n" : "");
        }
        return out;
    };
    int safe = 0;
    for (int i = 0; i < 5000; ++i) {
        const QString before = tree(0) + tree(0) + tree(0);
        const bool renumber = random() % 3 == 0;
        QString after = renumber ? renumbered(before) : before;
        for (int edit = int((renumber ? 0 : 1) + random() % 3); edit > 0; --edit) {
            const qsizetype at = qsizetype(random() % (after.size() + 1));
            after = after.left(at) + (random() % 2 ? QString(leaves[random() % std::size(leaves)]) : QString()) +
                    after.mid(at + (random() % 4 == 0 ? 1 : 0));
        }
        const VTBodySegments old = VTSegmentBody(before);
        const VTBodySegments whole = VTSegmentBody(after);
        safe += old.safe && whole.safe;
        ASSERT_TRUE(same(VTSegmentEditedBody(before, old, after), whole))
            << before.toStdString() << " -> " << after.toStdString();
    }
    EXPECT_GT(safe, 500);

    // Every quoted value made another (values changed all over, and ones that read otherwise).
    const char* values[] = {"v", "", "a b", "x<y", "--", "q'", "\"", "&amp;", "/>", "-"};
    std::mt19937 valuesRandom(20261229);
    const auto revalued = [&](const QString& text) {
        QString out;
        qsizetype from = 0;
        for (qsizetype at = text.indexOf(u"=\""); at >= 0; at = text.indexOf(u"=\"", from)) {
            const qsizetype close = text.indexOf(u'"', at + 2);
            if (close < 0) break;
            out += text.mid(from, at + 2 - from);
            out += valuesRandom() % 3 ? text.mid(at + 2, close - at - 2) : QString(values[valuesRandom() % std::size(values)]);
            from = close;
        }
        return out + text.mid(from);
    };
    int revaluedSafe = 0;
    for (int i = 0; i < 3000; ++i) {
        const QString before = tree(0) + tree(0) + tree(0) + links("l");
        QString after = revalued(before);
        if (valuesRandom() % 4 == 0) {
            const qsizetype at = qsizetype(valuesRandom() % (after.size() + 1));
            after = after.left(at) + leaves[valuesRandom() % std::size(leaves)] + after.mid(at);
        }
        const VTBodySegments old = VTSegmentBody(before);
        const VTBodySegments whole = VTSegmentBody(after);
        revaluedSafe += old.safe && whole.safe;
        ASSERT_TRUE(same(VTSegmentEditedBody(before, old, after), whole))
            << before.toStdString() << " -> " << after.toStdString();
    }
    EXPECT_GT(revaluedSafe, 500);
}

// Long bodies with edits anywhere (their common start and end run over many blocks): the patch
// names the pieces a comparison of every piece's text finds changed, and the edited body's
// segments are those of a whole scan.
TEST(BodySegments, PatchOfLongBodiesIsThatOfComparingEveryPiece) {
    const char* pieces[] = {"<p>one</p>\n", "<p>two two</p>\n", "<h2>t</h2>\n", "<!-- c -->\n", "<hr>\n",
                            "<ul><li>a</li></ul>\n", "<pre><code>x\n\ny</code></pre>\n", "text\n"};
    std::mt19937 random(20261221);
    const auto body = [&](int count) {
        QString out;
        for (int i = 0; i < count; ++i) out += pieces[random() % std::size(pieces)];
        return out;
    };
    const auto pieceText = [](QStringView text, const VTBodySegments& s, qsizetype i) {
        const qsizetype start = s.starts[std::size_t(i)];
        const qsizetype end = i + 1 < s.count() ? s.starts[std::size_t(i + 1)] : text.size();
        return text.sliced(start, end - start);
    };
    const auto nodes = [](const VTBodySegments& s, qsizetype from, qsizetype to) {
        qsizetype sum = 0;
        for (qsizetype i = from; i < to; ++i) sum += s.nodes[std::size_t(i)];
        return sum;
    };
    int patched = 0;
    for (int round = 0; round < 2000; ++round) {
        const QString before = body(int(20 + random() % 200));
        QString after = before;
        for (int edit = int(1 + random() % 3); edit > 0; --edit) {
            const qsizetype at = qsizetype(random() % (after.size() + 1));
            const qsizetype cut = random() % 3 == 0 ? qsizetype(random() % 40) : 0;
            const QString put = random() % 2 ? body(int(random() % 3)) : QString(QChar(char16_t(u'a' + random() % 3)));
            after = after.left(at) + put + after.mid(at + cut);
        }
        const VTBodySegments old = VTSegmentBody(before);
        const VTBodySegments whole = VTSegmentBody(after);
        const VTBodySegments edited = VTSegmentEditedBody(before, old, after);
        ASSERT_EQ(edited.safe, whole.safe) << round;
        if (!whole.safe || !old.safe) continue;
        ASSERT_EQ(edited.starts, whole.starts) << round;
        ASSERT_EQ(edited.nodes, whole.nodes) << round;
        const qsizetype m = old.count(), n = whole.count();
        qsizetype prefix = 0, suffix = 0;
        while (prefix < m && prefix < n && pieceText(before, old, prefix) == pieceText(after, whole, prefix))
            ++prefix;
        while (suffix < m - prefix && suffix < n - prefix &&
               pieceText(before, old, m - 1 - suffix) == pieceText(after, whole, n - 1 - suffix))
            ++suffix;
        const VTBodyPatch p = VTBodyPatchBetween(before, old, after, whole);
        ASSERT_TRUE(p.valid) << round;
        EXPECT_EQ(p.from, nodes(old, 0, prefix)) << round;
        EXPECT_EQ(p.remove, nodes(old, prefix, m - suffix)) << round;
        EXPECT_EQ(p.add, nodes(whole, prefix, n - suffix)) << round;
        const qsizetype textStart = prefix < n ? whole.starts[std::size_t(prefix)] : after.size();
        const qsizetype textEnd = n - suffix < n ? whole.starts[std::size_t(n - suffix)] : after.size();
        EXPECT_EQ(p.textStart, textStart) << round;
        EXPECT_EQ(p.textLength, textEnd - textStart) << round;
        ++patched;
    }
    EXPECT_GT(patched, 300);
}

TEST(BodySegments, WrapperContentIsWhatThePageParsesIntoTheWrapper) {
    const QString page =
        "<html><body class=\"x\">\n<div id=\"wrapper\">\n  <p>a</p>\n<!-- ##END VANTRY WRAPPER## -->\n  "
        "</div><div id=\"generated-toc\"></div></body></html>";
    EXPECT_EQ(VTWrapperContentOfPage(page).toString(),
              "\n  <p>a</p>\n<!-- ##END VANTRY WRAPPER## -->\n  ");
    EXPECT_TRUE(VTWrapperContentOfPage(QStringLiteral("<p>no wrapper</p>")).isNull());
}

// A note list's nodes read from those of the list before a save are those read afresh: around
// notes put in, taken out or changed, numbers changed in values, texts and tag names, and
// markup put in anywhere (a tag left open, a comment, code, raw text, a '<' that is text).
TEST(BodySegments, NodesReadFromTheListBeforeAreThoseReadAfresh) {
    std::mt19937 random(20261230);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const QStringList insides = {
        "<p>Note %1.&#160;<a href=\"#fnref:%1\" title=\"back\" class=\"reversefootnote\">&#160;&#8617;</a></p>",
        "<p>See <a href=\"#fn:%1\" id=\"fnref:%1\" class=\"footnote\">%1</a> and <em>%1</em>.</p>",
        "<ul><li>point %1</li><li>point <code>%1 &lt; 2</code></li></ul>",
        "<pre><code>int x%1 = %1;\n<b>%1</b></code></pre>",
        "<!-- note %1 --><p>h<sub>2</sub>o %1</p>",
        "<h%1>Heading</h%1>",
        "<p>a &lt; b, 1 < 2, %1</p>",
        "<div class=\"n%1\"><table><tr><td>%1</td></tr></table></div>",
    };
    const auto list = [&](const std::vector<int>& notes) {
        QString t = "<div class=\"footnotes\">\n<hr />\n<ol>\n";
        for (std::size_t k = 0; k < notes.size(); ++k)
            t += QStringLiteral("<li id=\"fn:%1\">\n").arg(k + 1) +
                 QString(insides[notes[k] % insides.size()]).arg(k + 1 + std::size_t(notes[k] / insides.size()) % 7) +
                 "\n</li>\n";
        return t + "</ol>\n</div>\n";
    };
    const QStringList markup = {"<b>", "</b>", "<!-- c -->", "7", "123", "<h3>", "</h3>", "<", ">", "\"",
                                "<code>1</code>", "<script>x</script>", "<br/>", "<i>x</i>", "<!--", "</li>"};
    int differing = 0, unread = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<int> notes(std::size_t(20 + pick(40)));
        for (int& n : notes) n = pick(64);
        std::vector<int> changed = notes;
        switch (pick(4)) {
        case 0: changed.insert(changed.begin() + pick(int(changed.size()) + 1), pick(64)); break;
        case 1: changed.erase(changed.begin() + pick(int(changed.size()))); break;
        case 2: changed[std::size_t(pick(int(changed.size())))] = pick(64); break;
        default: std::swap(changed.front(), changed[std::size_t(pick(int(changed.size())))]); break;
        }
        const QString before = list(notes);
        QString after = list(changed);
        for (int k = pick(3); k > 0; --k) after.insert(pick(int(after.size()) + 1), markup[pick(int(markup.size()))]);
        differing += before != after;
        unread += !VTSegmentBody(after).safe;
        ASSERT_TRUE(VTPieceReadFromOldAsAfresh(before, after)) << before.toStdString() << "\n--\n" << after.toStdString();
    }
    EXPECT_GT(differing, 250);
    EXPECT_GT(unread, 20);  // some of it the scan refuses
}

// The patch of a note list changed as a save changes it, matched from its text with its nodes
// read from those kept of the list before, is the one made on the trees.
TEST(BodySegments, NoteListsReadFromTheListBeforeMatchAsTheirTrees) {
    std::mt19937 random(7);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Note labels in reference order; a note's text by its label.
    const auto body = [](const std::vector<int>& labels, const std::function<QString(int)>& text) {
        QString t = "<p>Top.</p>\n";
        for (std::size_t k = 0; k < labels.size(); ++k)
            t += QStringLiteral("<p>Paragraph <a href=\"#fn:%1\" id=\"fnref:%1\" title=\"see\" class=\"footnote\">%1</a>.</p>\n")
                     .arg(k + 1);
        if (labels.empty()) return t;
        t += "<div class=\"footnotes\">\n<hr />\n<ol>\n\n";
        for (std::size_t k = 0; k < labels.size(); ++k)
            t += QStringLiteral("<li id=\"fn:%1\">\n%2<a href=\"#fnref:%1\" title=\"back\" class=\"reversefootnote\">&#160;&#8617;</a></p>\n</li>\n\n")
                     .arg(k + 1)
                     .arg(text(labels[k]));
        return t + "</ol>\n</div>\n";
    };
    const auto plainText = [](int label) {
        switch (label % 5) {
        case 0: return QStringLiteral("<ul>\n<li>a list in note %1</li>\n<li><code>x = %1</code></li>\n</ul>\n<p>").arg(label);
        case 1: return QStringLiteral("<pre><code>code of %1\n</code></pre>\n<p>").arg(label);
        case 2: return QStringLiteral("<p><span class=\"x\">html</span> of %1 <!-- a comment --> ").arg(label);
        default: return QStringLiteral("<p>Note %1 says something long enough to count. ").arg(label);
        }
    };
    int renumbered = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<int> labels(std::size_t(30 + pick(30)));
        for (std::size_t k = 0; k < labels.size(); ++k) labels[k] = int(k) * 3;
        std::vector<int> changed = labels;
        std::function<QString(int)> text = plainText, changedText = plainText;
        switch (round % 6) {
        case 0: changed.insert(changed.begin() + pick(4), 1000 + round); break;
        case 1: changed.erase(changed.begin() + pick(int(changed.size()))); break;
        case 2: changed[std::size_t(pick(int(changed.size())))] = 2000 + round; break;  // a note renamed
        case 3: {
            const int edited = labels[std::size_t(pick(int(labels.size())))];
            changedText = [=](int label) { return label == edited ? QStringLiteral("<p>Now <b>bold</b> %1 ").arg(label) : plainText(label); };
            changed.insert(changed.begin(), 3000 + round);
            break;
        }
        case 4: changed.clear(); break;  // the list vanishes
        default: std::swap(labels, changed), labels.clear(); break;  // the list appears
        }
        const QString before = body(labels, text), after = body(changed, changedText);
        const VTBodySegments old = VTSegmentBody(before), now = VTSegmentBody(after);
        ASSERT_TRUE(old.safe && now.safe);
        const VTBodyPatch between = VTBodyPatchBetween(before, old, after, now);
        const VTBodyPatch fromText = VTBodyPatchWithEdits(before, old, after, now, between);
        const VTBodyPatch onTrees = VTBodyPatchWithEditsOnTrees(before, old, after, now, between);
        EXPECT_EQ(describedPatch(fromText), describedPatch(onTrees)) << "round " << round;
        EXPECT_EQ(VTBodyPatchArgument(fromText, 0), VTBodyPatchArgument(onTrees, 0)) << "round " << round;
        EXPECT_EQ(VTBodyPatchText(after, fromText), VTBodyPatchText(after, onTrees)) << "round " << round;
        renumbered += fromText.renumber.spots > 0;
    }
    VTForgetKeptPieceTrees();
    EXPECT_GE(renumbered, 10);
}

// Saves made one after another, each a note put in, taken out or edited: the places of the note
// numbers kept from a save for the next are those read from the text, and the patch made with
// them is the one made on the trees.
// The paragraphs a save renumbers keep their numbers' places for the next save, whose old body
// is the one shown: the new one without its change markers (put in some paragraph here, which
// moves every paragraph after it).
TEST(BodySegments, ParagraphNotePlacesKeptFromSaveToSaveAreThoseReadAfresh) {
    std::mt19937 random(5);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Paragraph k holds notes[k] note references, numbered on through the body.
    const auto body = [](const std::vector<int>& notes, const std::vector<int>& words, int marked) {
        QString t = "<p>Top.</p>\n";
        int number = 0;
        for (std::size_t k = 0; k < notes.size(); ++k) {
            t += QStringLiteral("<p>Some %1 words").arg(words[k]);
            if (int(k) == marked) t += "<ins class=\"diff-marker\">\u200b</ins>";
            for (int n = 0; n < notes[k]; ++n) {
                ++number;
                t += QStringLiteral(", more<a href=\"#fn:%1\" id=\"fnref:%1\" class=\"footnote\">%1</a>").arg(number);
            }
            t += ".</p>\n";
        }
        return t;
    };
    VTForgetKeptPieceTrees();
    VTCheckKeptNotePlaces(true);
    std::vector<int> notes(60, 6), words(60);  // (never less than one: five saves take one)
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = int(k);
    QString before = body(notes, words, -1);
    for (int save = 0; save < 10; ++save) {
        const int at = pick(3);
        notes[std::size_t(at)] += save % 2 == 0 ? 1 : -1;  // a note more up top, or one less
        if (save % 3 == 2) words[std::size_t(pick(int(words.size())))] += 1000;  // and a paragraph edited
        const int marked = save % 4 == 3 ? -1 : at + pick(4);
        const QString after = body(notes, words, marked);
        const VTBodySegments old = VTSegmentBody(before), now = VTSegmentBody(after);
        ASSERT_TRUE(old.safe && now.safe);
        const VTBodyPatch between = VTBodyPatchBetween(before, old, after, now);
        const VTBodyPatch fromText = VTBodyPatchWithEdits(before, old, after, now, between);
        const VTKeptNotePlacesCheck places = VTCheckKeptNotePlaces(true);
        EXPECT_EQ(places.differing, 0) << "save " << save;
        if (save > 0) {
            EXPECT_GT(places.used, 40) << "save " << save;
        }
        EXPECT_GT(fromText.renumber.spots, 0) << "save " << save;
        // Made the long way (which keeps its own places: every third save keeps those of the
        // patch above for the next).
        if (save % 3 != 1) {
            const VTBodyPatch onTrees = VTBodyPatchWithEditsOnTrees(before, old, after, now, between);
            EXPECT_EQ(VTBodyPatchArgument(fromText, 0), VTBodyPatchArgument(onTrees, 0)) << "save " << save;
            EXPECT_EQ(VTBodyPatchText(after, fromText), VTBodyPatchText(after, onTrees)) << "save " << save;
        }
        before = body(notes, words, -1);
    }
    VTCheckKeptNotePlaces(false);
    VTForgetKeptPieceTrees();
}

TEST(BodySegments, NotePlacesKeptFromSaveToSaveAreThoseReadAfresh) {
    std::mt19937 random(11);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto body = [](const std::vector<int>& labels) {
        QString t = "<p>Top.</p>\n";
        for (std::size_t k = 0; k < labels.size(); ++k)
            t += QStringLiteral("<p>Paragraph <a href=\"#fn:%1\" id=\"fnref:%1\" title=\"see\" class=\"footnote\">%1</a>.</p>\n")
                     .arg(k + 1);
        t += "<div class=\"footnotes\">\n<hr />\n<ol>\n\n";
        for (std::size_t k = 0; k < labels.size(); ++k) {
            const int label = labels[k];
            const QString text = label % 4 == 0 ? QStringLiteral("<ul>\n<li>a list in note %1</li>\n</ul>\n<p>").arg(label)
                                 : label % 4 == 1 ? QStringLiteral("<pre><code>code of %1\n</code></pre>\n<p>").arg(label)
                                                  : QStringLiteral("<p>Note %1 says something long enough to count. ").arg(label);
            t += QStringLiteral("<li id=\"fn:%1\">\n%2<a href=\"#fnref:%1\" title=\"back\" class=\"reversefootnote\">&#160;&#8617;</a></p>\n</li>\n\n")
                     .arg(k + 1)
                     .arg(text);
        }
        return t + "</ol>\n</div>\n";
    };
    VTForgetKeptPieceTrees();
    VTCheckKeptNotePlaces(true);
    std::vector<int> labels(300);  // a list large enough to be kept
    for (std::size_t k = 0; k < labels.size(); ++k) labels[k] = int(k) * 3;
    QString before = body(labels);
    for (int save = 0; save < 12; ++save) {
        switch (save % 3) {
        case 0: labels.insert(labels.begin() + pick(4), 1000 + save); break;
        case 1: labels.erase(labels.begin() + pick(4)); break;
        default: labels[std::size_t(pick(int(labels.size())))] += 2; break;  // a note's text edited
        }
        const QString after = body(labels);
        const VTBodySegments old = VTSegmentBody(before), now = VTSegmentBody(after);
        ASSERT_TRUE(old.safe && now.safe);
        const VTBodyPatch between = VTBodyPatchBetween(before, old, after, now);
        const VTBodyPatch fromText = VTBodyPatchWithEdits(before, old, after, now, between);
        const VTBodyPatch onTrees = VTBodyPatchWithEditsOnTrees(before, old, after, now, between);
        EXPECT_EQ(VTBodyPatchArgument(fromText, 0), VTBodyPatchArgument(onTrees, 0)) << "save " << save;
        EXPECT_EQ(VTBodyPatchText(after, fromText), VTBodyPatchText(after, onTrees)) << "save " << save;
        const VTKeptNotePlacesCheck places = VTCheckKeptNotePlaces(true);
        EXPECT_EQ(places.differing, 0) << "save " << save;
        if (save > 0 && save % 3 != 2) {  // (an edit renumbers nothing)
            EXPECT_GT(places.used, 200) << "save " << save;
        }
        before = after;
    }
    VTCheckKeptNotePlaces(false);
    VTForgetKeptPieceTrees();
}

// The notes list starts a run of its own, told from its markup as the page script tells it from
// the element the page parses it into: a div whose one attribute is class="footnotes".
TEST(BodySegments, TheNotesListIsToldFromItsMarkupAsThePageTellsIt) {
    const struct {
        const char* markup;
        bool notes;
    } cases[] = {
        {"<div class=\"footnotes\">\n<hr />", true},
        {"<DIV CLASS='footnotes'><ol>", true},
        {"<div\tclass = footnotes ><ol>", true},
        {"<div class=\"footnotes\"/><ol>", true},
        {"<div class=\"footnotes more\">", false},
        {"<div class=\"footnotes\" id=\"n\">", false},
        {"<div id=\"n\" class=\"footnotes\">", false},
        {"<divx class=\"footnotes\">", false},
        {"<div classes=\"footnotes\">", false},
        {"<div class=footnotes/>", false},  // (the value then holds the slash)
        {"<div class=\"footnotes", false},
        {"<section class=\"footnotes\">", false},
    };
    for (const auto& c : cases) EXPECT_EQ(VTStartsNotesList(QString::fromUtf8(c.markup)), c.notes) << c.markup;
}
