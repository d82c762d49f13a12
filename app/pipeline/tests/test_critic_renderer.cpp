/*
 * Feeds CriticMarkup texts through one renderer call and compares the whole HTML string, so a
 * changed attribute, space or line break fails a test. Expected output comes from hand-written
 * tables, from two helpers for recurring markup, or, for substitutions, from a slower reference
 * pattern run over generated texts. The expectations rely on substitution ids starting again at
 * sub1 with each call. Other tests give the renderer large or unclosed input, which has to come
 * back unchanged and within a time limit.
 */
#include "app/processing/CriticMarkupRenderer.h"

#include <QElapsedTimer>
#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include "tests/support/TimeBounds.h"

#include "platform/core/Regex.h"

#include "tests/support/QtPrinters.h"

namespace {

QString render(const QString& text) {
    return CriticMarkupRenderer::renderCriticMarkup(text);
}

// Stands where a blank line opens or closes an addition. The blank lines on both sides belong to
// the string, so "x {++\n\n++} y" gives "x ", this, then " y".
const QString kBreak = QStringLiteral(
    "\n\n<span style=\"display:none\"></span><ins class=\"crit criticbreak\">&nbsp;</ins>\n\n");

// The form of a comment that directly follows another construct. The text goes into the attribute
// as given, so a caller passes it already escaped, such as "&quot;" for a quote.
QString dagger(const QString& comment) {
    return QStringLiteral("<span class=\"critic criticcomment inline\" data-comment=\"") + comment +
           QStringLiteral("\">&dagger;</span>");
}

struct Case {
    QString input, expected;
};

}  // namespace

TEST(CriticRenderer, Constructs) {
    // Context decides several rows. An addition alone on its line gains a paragraph, but not when
    // it holds a blank line. A comment is a dagger after another construct, a block alone on its
    // line, and a plain span within text. A line end in a comment becomes a space after a deletion
    // but is kept after a substitution.
    const QList<Case> cases = {
        {"plain {text} stays", "plain {text} stays"},
        {"", ""},
        // Substitutions, numbered from 1.
        {"a {~~old~>new~~} b {~~x~>y~~}",
         "a <del class=\"crit\" data-subout=\"sub1\">old</del><ins class=\"crit\" "
         "id=\"sub1\">new</ins>"
         " b <del class=\"crit\" data-subout=\"sub2\">x</del><ins class=\"crit\" "
         "id=\"sub2\">y</ins>"},
        {"x {~~a~>b~~}{>>line1\nline2<<}",
         "x <del class=\"crit\" data-subout=\"sub1\">a</del><ins class=\"crit\" "
         "id=\"sub1\">b</ins>" +
             dagger("line1\nline2")},
        // Deletions.
        {"x {--a\n\nb--} y", "x <del class=\"crit\">a</del>\n\n<del class=\"crit\">b</del> y"},
        {"x {--\n\n--} y", "x <del>&nbsp;</del> y"},
        {"x {--gone--}{>>why\nnot<<} y",
         "x <del class=\"crit\">gone</del>" + dagger("why not") + " y"},
        // Additions: paragraphs, breaks, and standing alone on a line.
        {"{++new++}", "<p><ins class=\"crit\">new</ins></p>"},
        {"text {++new++}", "text <ins class=\"crit\">new</ins>"},
        {"  {++new++}  \nnext", "  <p><ins class=\"crit\">new</ins></p>  \nnext"},
        {"{++a\n\nb++}", "<ins class=\"crit\">a</ins>\n\n<ins class=\"crit\">b</ins>"},
        {"x {++\n\nabc++}",
         "x " + kBreak + "<ins class=\"crit\"></ins>\n\n<ins class=\"crit\">abc</ins>"},
        {"x {++abc\n\n++}",
         "x <ins class=\"crit\">abc</ins>\n\n<ins class=\"crit\"></ins>" + kBreak},
        {"x {++\n\n++} y", "x " + kBreak + " y"},
        // Notes before the closing brace are dropped; spaces and tabs may stand before it.
        {"x {++a++ [note]} y", "x <ins class=\"crit\">a</ins> y"},
        {"x {--a--\t} y", "x <del class=\"crit\">a</del> y"},
        {"x {==a==\t[n]\t} y", "x <mark class=\"crit\">a</mark> y"},
        // Highlights and comments.
        {"x {==look==}{>>here<<} y", "x <mark class=\"crit\">look</mark>" + dagger("here") + " y"},
        {"x {++add++} {>>note<<}", "x <ins class=\"crit\">add</ins>" + dagger("note")},
        {"{>>one<<}{>>two<<}", "<span class=\"critic criticcomment\">one</span>" + dagger("two")},
        {"{>>a & \"b\" <c>\nd<<}",
         "<div class=\"criticcomment-block\"><span class=\"critic criticcomment\" "
         "data-comment=\"a &amp; &quot;b&quot; &lt;c&gt; d\"></span></div>"},
        {"see {>>x & <y>\nz<<} here",
         "see <span class=\"critic criticcomment\">x & <y> z</span> here"},
        // Comment text in attributes is escaped.
        {"{==h==}{>>say \"hi\" & <b><<}",
         "<mark class=\"crit\">h</mark>" + dagger("say &quot;hi&quot; &amp; &lt;b&gt;")},
        // Nested constructs.
        {"{++a {--b--} c++}", "<p><ins class=\"crit\">a <del class=\"crit\">b</del> c</ins></p>"},
        {"x {==a {++b++} c==} y",
         "x <mark class=\"crit\">a <ins class=\"crit\">b</ins> c</mark> y"},
        // Unbalanced notation is copied.
        {"{++never closed", "{++never closed"},
        {"{--a-} {~~a~~} {==x", "{--a-} {~~a~~} {==x"},
        {"{>>open", "{>>open"},
    };
    for (const Case& c : cases) EXPECT_EQ(render(c.input), c.expected) << c.input.toStdString();
    // Qt treats a null and an empty QString as equal, so this comparison can't tell them apart;
    // the isNull check below does.
    EXPECT_EQ(render(QString()), QString(""));
    EXPECT_FALSE(render(QString()).isNull());
}

TEST(CriticRenderer, EveryCallNumbersFromOne) {
    const QString text = QStringLiteral("{~~a~>b~~}");
    // A counter carried over between calls would give sub1 and then sub2, and the two results
    // would differ.
    EXPECT_EQ(render(text), render(text));
    EXPECT_TRUE(render(text).contains(QLatin1String("sub1")));
}

TEST(CriticRenderer, BadInputIsCopiedAndFast) {
    // A lone low surrogate is not valid UTF-16, yet it has to pass through as ordinary content.
    const QString broken = QStringLiteral("{++") + QChar(0xDC00) + QStringLiteral("++}");
    EXPECT_EQ(render(broken), QStringLiteral("<p><ins class=\"crit\">") + QChar(0xDC00) +
                                  QStringLiteral("</ins></p>"));

    // The piece is 29 code units long, so the loop stops after 36158 of them, just past 1 << 20.
    QString line;
    while (line.size() < (1 << 20)) line += QStringLiteral("word {++a++} {--b--} {==c==} ");
    QString unclosed = QStringLiteral("{++ ") + QString(1 << 20, u'x');
    QElapsedTimer timer;
    timer.start();
    const QString out = render(line);
    EXPECT_EQ(out.count(QLatin1String("<ins class=\"crit\">a</ins>")),
              line.count(QLatin1String("{++a++}")));
    EXPECT_FALSE(out.contains(QLatin1String("{++")));
    EXPECT_EQ(render(unclosed), unclosed);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

// An unclosed substitution is scanned once, not once per way of splitting its text.
TEST(CriticRenderer, UnclosedSubstitutionComesBackAtOnce) {
    // For n = 3 this is "{~~a~>xxx~}": a single "~" before the brace, so the closing "~~}" never
    // occurs.
    const auto unclosed = [](int n) {
        return QStringLiteral("{~~a~>") + QString(n, u'x') + QStringLiteral("~}");
    };
    EXPECT_EQ(render(unclosed(50000)), unclosed(50000));
    EXPECT_TRUE(testsupport::growsLinearly([&](int n) { (void)render(unclosed(n)); }, 5000));

    // The same texts as before close a substitution: a "~" in the new text, and "~}" before
    // the closing "~~}".
    const QList<Case> cases = {
        {"{~~a~>b~c~~}", "<del class=\"crit\" data-subout=\"sub1\">a</del><ins class=\"crit\" "
                         "id=\"sub1\">b~c</ins>"},
        {"{~~a~>b~}~~}", "<del class=\"crit\" data-subout=\"sub1\">a</del><ins class=\"crit\" "
                         "id=\"sub1\">b~}</ins>"},
        {"{~~a~b~>c~~}", "<del class=\"crit\" data-subout=\"sub1\">a~b</del><ins class=\"crit\" "
                         "id=\"sub1\">c</ins>"},
        {"{~~a~>~~}", "{~~a~>~~}"},
    };
    // Each row is rendered by its own call, which is why every id is sub1. The last row has no new
    // text and stays as it is.
    for (const Case& c : cases) EXPECT_EQ(render(c.input), c.expected) << c.input.toStdString();
}

// Substitutions are found exactly where the pattern as first written finds them (that form is
// exponential, so only short texts are compared).
TEST(CriticRenderer, SubstitutionsMatchTheBacktrackingForm) {
    // A "~" belongs to the old text unless ">" follows, and to the new text unless "~}" follows.
    // In "a~b~>c" the first "~" is therefore kept and the second ends the old text.
    const platform::Regex reference(QStringLiteral(
        R"(\{~~(?<original>(?:[^~>]|(?:~(?!>)))+)~>(?<new>(?:[^~]+|(?:~(?!~\})))+)~~\})"));
    const auto expected = [&](const QString& text) {
        int number = 0;
        return reference.replaceAll(text, [&](const platform::RegexMatch& m) {
            ++number;
            return QStringLiteral("<del class=\"crit\" data-subout=\"sub%1\">%2</del>"
                                  "<ins class=\"crit\" id=\"sub%1\">%3</ins>")
                .arg(number)
                .arg(m.captured(text, 1), m.captured(text, 2));
        });
    };
    // Pieces that only the substitution pass reads.
    const QStringList pieces = {"~>", "~~}", "~", ">", "}", "{~~", "a", " ", "\n"};
    // The fixed seed produces the same texts on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    int substituted = 0;
    for (int i = 0; i < 5000; ++i) {
        QString text = QStringLiteral("{~~");
        // Zero to eight pieces follow the opening; a match needs at least four, such as "a", "~>",
        // "a", "~~}".
        const int length = int(next() % 9);
        for (int k = 0; k < length; ++k) text += pieces[int(next() % pieces.size())];
        const QString want = expected(text);
        ASSERT_EQ(render(text), want) << text.toStdString();
        if (want != text) ++substituted;
    }
    // Without this, the test could pass on texts that hold no substitution at all.
    EXPECT_GT(substituted, 50);
}
