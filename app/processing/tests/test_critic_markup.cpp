/*
 * Checks three steps for CriticMarkup: finding the syntax in a text, bringing rendered HTML to one
 * set of class names, and reducing a text to its original or edited version. The reduction works
 * on rendered HTML, so it depends on a renderer held in the shared front-end services. The fixture
 * installs a small one built on regular expressions before each test and resets the services
 * afterwards. The last test runs without the fixture and relies on that reset.
 */
#include "app/processing/CriticMarkup.h"
#include "app/processing/FrontEndServices.h"
#include "platform/core/Regex.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

using namespace CriticMarkupDetection;
using MultiMarkdown::normalizeCriticMarkupHTML;
using MultiMarkdown::processCriticMarkup;

namespace {

// Renders CriticMarkup the way the pipeline's renderer does, enough for the reductions.
QString fakeRender(const QString& text) {
    using platform::Regex;
    // The patterns are non-greedy and let the dot match line feeds, so a mark ends at its first
    // closer and may span lines.
    static const Regex sub(QStringLiteral(R"(\{~~(.*?)~>(.*?)~~\})"), platform::RegexDotAll);
    static const Regex ins(QStringLiteral(R"(\{\+\+(.*?)\+\+\})"), platform::RegexDotAll);
    static const Regex del(QStringLiteral(R"(\{--(.*?)--\})"), platform::RegexDotAll);
    static const Regex mark(QStringLiteral(R"(\{==(.*?)==\})"), platform::RegexDotAll);
    static const Regex comment(QStringLiteral(R"(\{>>(.*?)<<\})"), platform::RegexDotAll);
    // Each pass works on the result of the one before, which is how nested marks get rendered:
    // "{++see {==this==}++}" first becomes an ins element, then the highlight inside it becomes a
    // mark element.
    QString out = sub.replaceAll(
        text,
        QStringLiteral(
            R"(<del class="crit" data-subout="sub1">$1</del><ins class="crit" id="sub1">$2</ins>)"));
    out = ins.replaceAll(out, QStringLiteral(R"(<ins class="crit">$1</ins>)"));
    out = del.replaceAll(out, QStringLiteral(R"(<del class="crit">$1</del>)"));
    out = mark.replaceAll(out, QStringLiteral(R"(<mark class="crit">$1</mark>)"));
    // The note goes into an attribute and only a dagger is visible, so a reduction has to drop the
    // whole span to leave no trace of it.
    out = comment.replaceAll(
        out, QStringLiteral(
                 R"(<span class="critic criticcomment inline" data-comment="$1">&dagger;</span>)"));
    return out;
}

class CriticReduction : public ::testing::Test {
  protected:
    void SetUp() override {
        processing::FrontEndServices services;
        services.renderCriticMarkup = fakeRender;
        processing::setFrontEndServices(services);
    }
    // Without the reset the fake renderer would stay installed for CriticReductionDefaults, which
    // expects none.
    void TearDown() override { processing::resetFrontEndServices(); }
};

}  // namespace

TEST(CriticDetection, CompleteConstructsAndToolbarOpenings) {
    struct Case {
        QString text;
        bool complete, toolbar;
    };
    // The two answers are independent. A lone comment is complete but not worth the toolbar, while
    // an opener such as "{++new" is worth it before it is closed. In "{++a--}" the closer belongs
    // to another mark, so nothing is complete.
    const QList<Case> cases = {
        {"{++new++}", true, true},        {"{>>note<<}", true, false},
        {"{++new", false, true},          {"a {--old\nline--} b", true, true},
        {"{~~a~>b~~}", true, true},       {"{==hi==}{>>why<<}", true, true},
        {"{+-x-+}", false, false},        {"{++a--}", false, true},
        {"plain {braces}", false, false}, {"{++outer {--inner--} still++}", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(containsCriticMarkupSyntax(c.text), c.complete) << c.text.toStdString();
        EXPECT_EQ(containsCriticToolbarWorthySyntax(c.text), c.toolbar) << c.text.toStdString();
    }
}

TEST(CriticNormalize, OneVocabularyForEveryProcessor) {
    struct Case {
        QString html, expected;
    };
    // Bare tags gain "crit", a class of another kind stays, and a second word is joined on:
    // "critic break" becomes "crit criticbreak". "<insert>" only begins like "<ins" and must not
    // match.
    const QList<Case> cases = {
        {"<ins>x</ins>", "<ins class=\"crit\">x</ins>"},
        {"<ins class=\"x\">y</ins>", "<ins class=\"x\">y</ins>"},
        {"<DEL class=\"critic\">z</DEL>", "<DEL class=\"crit\">z</DEL>"},
        {"<mark/>", "<mark class=\"crit\"/>"},
        {"<ins class=\"critic break\">&nbsp;</ins>",
         "<ins class=\"crit criticbreak\">&nbsp;</ins>"},
        {"<span class=\"critic comment\">c</span>",
         "<span class=\"critic criticcomment\">c</span>"},
        {"<del id=\"a\" class=\"critic\">d</del>", "<del id=\"a\" class=\"crit\">d</del>"},
        {"<insert>no</insert>", "<insert>no</insert>"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizeCriticMarkupHTML(c.html), c.expected);
    // A null QString compares equal to "", so this accepts a null or an empty result.
    EXPECT_EQ(normalizeCriticMarkupHTML(QString()), "");
    EXPECT_EQ(normalizeCriticMarkupHTML(""), "");
}

TEST_F(CriticReduction, OriginalAndEditedVersions) {
    struct Case {
        QString text, original, edited;
    };
    // Taking out a mark leaves the spaces on both sides of it, hence the two spaces in "multi
    // end".
    const QList<Case> cases = {
        {"a {--b--}{++x++} d", "a b d", "a x d"},
        {"{==key==}{>>check<<}", "key", "key"},
        {"{~~old~>new~~}", "old", "new"},
        {"multi {--line\none--} end", "multi line\none end", "multi  end"},
        {"no markup", "no markup", "no markup"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(processCriticMarkup(c.text, "original"), c.original) << c.text.toStdString();
        EXPECT_EQ(processCriticMarkup(c.text, "1"), c.original) << c.text.toStdString();
        EXPECT_EQ(processCriticMarkup(c.text, "edited"), c.edited) << c.text.toStdString();
        EXPECT_EQ(processCriticMarkup(c.text, "2"), c.edited) << c.text.toStdString();
    }
    EXPECT_EQ(processCriticMarkup("a {++b++}", "markup"), "a <ins class=\"crit\">b</ins>");
    // Mode names are compared with case: "Original" is no known mode, so the rendered HTML comes
    // back unreduced.
    EXPECT_EQ(processCriticMarkup("a {++b++}", "Original"), "a <ins class=\"crit\">b</ins>");
}

TEST_F(CriticReduction, NestedMarksReduceWithoutLeftovers) {
    // A highlight inside an addition, and a comment inside a deletion.
    const QString text = "{++see {==this==}++} {--gone {>>why<<}--}";
    // The addition goes together with its highlight; what stays is the space between the two marks
    // and "gone " without its note.
    EXPECT_EQ(processCriticMarkup(text, "original"), " gone ");
    EXPECT_EQ(processCriticMarkup(text, "edited"), "see this ");
}

TEST(CriticReductionDefaults, WithoutARendererTheTextComesBack) {
    EXPECT_EQ(processCriticMarkup("a {++b++}", "edited"), "a {++b++}");
}
