// The page closes what the document's part leaves open before its own parts; after an edit the
// check reads again only about the edited place, and still finds what a full reading finds.
#include <gtest/gtest.h>

#include <QString>

#include "app/pipeline/VTOpenElementClosing.h"

namespace {

QString page(const QString& body) {
    return "<html><body><div id=\"wrapper\">" + body +
           "<!-- ##END VANTRY WRAPPER## -->\n</div><script src=\"v.js\"></script></body></html>";
}

// The page as a full reading of its part closes it.
QString closedByFullReading(const QString& body) {
    const QString closers = VTClosersForOpenElements(body);
    QString p = page(body);
    if (!closers.isEmpty()) p.insert(p.indexOf("<!-- ##END"), closers + u'\n');
    return p;
}

}  // namespace

// What a part leaves open is closed innermost first, as the parser reads the tags: names in any
// case, end tags that stop at a table, foreign content, raw text, comments and tags cut off.
TEST(OpenElementClosing, ClosesWhatThePartLeavesOpen) {
    struct Case {
        const char* html;
        const char* closers;
    };
    const Case cases[] = {
        {"<div><p>x</p></div>", ""},
        {"<div><p>x", "</div>"},
        {"<DIV><Span>x", "</span></div>"},
        {"<table><tr><td>x", "</td></tr></table>"},
        {"<em><table></em>", "</table></em>"},
        {"<div><svg><div/><path/>", "</svg></div>"},
        {"<math><mi/>", "</math>"},
        {"<div/>", "</div>"},
        {"<script>var a = '<div>';", "</script>"},
        {"<title>x", "</title>"},
        {"<p><!-- open", "-->"},
        {"<div><a href=\"x>", "\"></a></div>"},
        {"<div><img src=x>", "</div>"},
        {"<d\xc3\x84v>x</d\xc3\xa4v>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTClosersForOpenElements(QString::fromUtf8(c.html)), QString::fromUtf8(c.closers)) << c.html;
}

TEST(OpenElementClosing, AnEditReadsOnlyAroundItsPlace) {
    QString base;
    for (int i = 0; i < 3000; ++i)
        base += QStringLiteral("<p>Paragraph %1 with <em>em</em> and <a href=\"x%1\">a link</a>.</p>\n").arg(i);
    struct Case {
        const char* name;
        const char* find;  // replaced by `with`
        const char* with;
        bool nearItsPlace;  // nothing left open after it: read again about its place only
    };
    const Case cases[] = {
        {"a word at the top", "Paragraph 1 ", "Paragraph one ", true},
        {"a word in the middle", "Paragraph 1500 ", "Paragraph fifteen hundred ", true},
        {"a word at the end", "Paragraph 2999 ", "Last paragraph ", true},
        {"an element closed in the middle", "<p>Paragraph 1500 ", "<div>x</div><p>Paragraph 1500 ", true},
        {"a div left open at the top", "<p>Paragraph 2 ", "<div><p>Paragraph 2 ", false},
        {"a comment left open in the middle", "<p>Paragraph 1700 ", "<!-- open <p>Paragraph 1700 ", false},
        {"a table left open at the end", "Paragraph 2999 ", "<table><tr><td>Paragraph 2999 ", false},
        {"an attribute's quote left open", "<a href=\"x10\">", "<a href=\"x10>", false},
        {"a script in the middle", "<p>Paragraph 900 ", "<script>var a = '<div>';</script><p>Paragraph 900 ", true},
        {"a name beyond ASCII left open", "<p>Paragraph 800 ", "<d\xc3\x84v><p>Paragraph 800 ", false},
    };
    VTForgetOpenElementScan();
    for (const Case& c : cases) {
        QString edited = base;
        ASSERT_GE(edited.indexOf(c.find), 0) << c.name;
        edited.replace(edited.indexOf(c.find), qsizetype(strlen(c.find)), c.with);
        EXPECT_EQ(VTPageClosingOpenElements(page(base)), page(base)) << c.name;
        EXPECT_EQ(VTPageClosingOpenElements(page(edited)), closedByFullReading(edited)) << c.name;
        if (c.nearItsPlace) {
            EXPECT_LT(VTOpenElementScanLastScanned(), base.size() / 20) << c.name;
        }
        // From the edited page back, and from one edit to the next.
        EXPECT_EQ(VTPageClosingOpenElements(page(edited)), closedByFullReading(edited)) << c.name;
    }
    VTForgetOpenElementScan();
}
