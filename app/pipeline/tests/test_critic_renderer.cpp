#include "app/pipeline/CriticMarkupRenderer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "app/processing/tests/QtPrinters.h"

namespace {

QString render(const QString& text) {
    return CriticMarkupRenderer::renderCriticMarkup(text);
}

const QString kBreak = QStringLiteral(
    "\n\n<span style=\"display:none\"></span><ins class=\"crit criticbreak\">&nbsp;</ins>\n\n");

QString dagger(const QString& comment) {
    return QStringLiteral("<span class=\"critic criticcomment inline\" data-comment=\"") + comment +
           QStringLiteral("\">&dagger;</span>");
}

struct Case {
    QString input, expected;
};

}  // namespace

TEST(CriticRenderer, Constructs) {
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
    EXPECT_EQ(render(QString()), QString(""));
    EXPECT_FALSE(render(QString()).isNull());
}

TEST(CriticRenderer, EveryCallNumbersFromOne) {
    const QString text = QStringLiteral("{~~a~>b~~}");
    EXPECT_EQ(render(text), render(text));
    EXPECT_TRUE(render(text).contains(QLatin1String("sub1")));
}

TEST(CriticRenderer, BadInputIsCopiedAndFast) {
    const QString broken = QStringLiteral("{++") + QChar(0xDC00) + QStringLiteral("++}");
    EXPECT_EQ(render(broken), QStringLiteral("<p><ins class=\"crit\">") + QChar(0xDC00) +
                                  QStringLiteral("</ins></p>"));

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
    EXPECT_LT(timer.elapsed(), 5000);
}
