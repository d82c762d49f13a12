// The page closes what the document's part leaves open before its own parts; after an edit the
// check reads again only about the edited place, and still finds what a full reading finds.
#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <iterator>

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

// A tag's attributes end at its first '>' outside a value in quotes, wherever it falls among
// the characters read together; a quote that no '=' opens quotes nothing.
TEST(OpenElementClosing, AttributesEndAtTheirTagsEnd) {
    struct Case {
        const char* html;
        const char* closers;
    };
    const Case cases[] = {
        {"<div t=\"it's > here\" u='say \"hi\" >'>x", "</div>"},
        {"<div a = \"y>z\" b= 'c>d' c>x", "</div>"},
        {"<div x\"y>z", "</div>"},
        {"<svg><path d=\"M0 0 L10 10 L20 20 L30 30\"/></svg>", ""},
        {"<svg><path d=\"M0 0 L10 10 L20 20 L30 30\" /><g>", "</g></svg>"},
        {"<div class=\"abcdefghijklmnopqrstuvwxyz", "\"></div>"},
        {"<div class='abcdefghijklmnopqrstuvwxyz", "'></div>"},
        {"<div class=abcdefghijklmnopqrstuvwxyz", "></div>"},
        {"<div class=", "></div>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTClosersForOpenElements(QString::fromUtf8(c.html)), QString::fromUtf8(c.closers)) << c.html;
    // The '=', the quotes and the '>' at every place of a block and split over two.
    for (int pad = 0; pad < 18; ++pad) {
        const QString x(pad, u'x');
        EXPECT_EQ(VTClosersForOpenElements("<div><span a" + x + "=\"v>" + x + "w\"" + x + ">t</span>"), "</div>") << pad;
        EXPECT_EQ(VTClosersForOpenElements("<div><span a" + x + "=\"v>" + x), "\"></span></div>") << pad;
        EXPECT_EQ(VTClosersForOpenElements("<div><span a" + x), "></span></div>") << pad;
    }
}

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

// Edits all over the part at once (a value changed in many links, notes numbered anew): the
// stretches between them that read as before are gone over, and the reading still finds what
// a full one finds, whatever the edits open and close between them.
TEST(OpenElementClosing, EditsAllOverReadOnlyTheirStretches) {
    const auto body = [](const std::function<QString(int)>& paragraph) {
        QString text;
        for (int i = 0; i < 3000; ++i) text += paragraph(i);
        return text;
    };
    const auto plain = [](int i) {
        return QStringLiteral("<p>Paragraph %1 with <em>em</em> and <a href=\"x%1\">a link</a>.</p>\n").arg(i);
    };
    const auto tenth = [&](int i, const QString& with) { return i % 10 == 3 ? with : plain(i); };
    const QString base = body(plain);
    struct Case {
        const char* name;
        QString edited;
        bool fewRead;   // nothing left open between the edits: only their stretches are read
        QString start;  // the part before the edits, when not the plain one
    };
    const auto add = [](const char* name, const QString& edited, bool fewRead, const QString& start = QString()) {
        return Case{name, edited, fewRead, start};
    };
    const Case cases[] = {
        add("a value changed in every tenth paragraph",
         body([&](int i) { return tenth(i, QStringLiteral("<p>Paragraph %1 with <em>em</em> and <a href=\"y%1\">a link</a>.</p>\n").arg(i)); }),
         true),
        add("every tenth paragraph one character longer",
         body([&](int i) { return tenth(i, QStringLiteral("<p>Paragraph %1 with <em>emm</em> and <a href=\"x%1\">a link</a>.</p>\n").arg(i)); }),
         true),
        add("every tenth paragraph gone",
         body([&](int i) { return i % 10 == 3 ? QString() : plain(i); }), true),
        add("every tenth paragraph doubled", body([&](int i) { return i % 10 == 3 ? plain(i) + plain(i) : plain(i); }), true),
        add("a div opened by one edit and closed by a later one",
         body([&](int i) { return i == 503 ? "<div>" + plain(i) : i == 2503 ? plain(i) + "</div>" : tenth(i, plain(i + 1)); }),
         false),
        add("a div left open among the edits",
         body([&](int i) { return i == 1503 ? "<div>" + plain(i) : tenth(i, plain(i + 1)); }), false),
        add("a comment opened by one edit and closed by a later one",
         body([&](int i) { return i == 703 ? "<!-- " + plain(i) : i == 903 ? plain(i) + " -->" : tenth(i, plain(i + 1)); }),
         false),
        add("a script whose text holds tags, across edits",
         body([&](int i) { return i == 703 ? "<script>" + plain(i) : i == 1103 ? plain(i) + "</script>" : tenth(i, plain(i + 1)); }),
         false),
        add("an attribute's quote left open by one edit, closed by a later one",
         body([&](int i) {
             return i == 1203 ? QStringLiteral("<p title=\"open>") + plain(i)
                    : i == 1213 ? QStringLiteral("\">") + plain(i)
                                : tenth(i, plain(i + 1));
         }),
         false),
        add("a table left open at the end, edits all over",
         body([&](int i) { return i == 2999 ? "<table><tr><td>" + plain(i) : tenth(i, plain(i + 1)); }), false),
        add("paragraphs all alike, every tenth one gone",
         body([](int i) { return i % 10 == 3 ? QString() : QStringLiteral("<p>The same words.</p>\n"); }), true,
         body([](int) { return QStringLiteral("<p>The same words.</p>\n"); })),
    };
    for (const Case& c : cases) {
        VTForgetOpenElementScan();
        const QString& start = c.start.isNull() ? base : c.start;
        EXPECT_EQ(VTPageClosingOpenElements(page(start)), closedByFullReading(start)) << c.name;
        EXPECT_EQ(VTPageClosingOpenElements(page(c.edited)), closedByFullReading(c.edited)) << c.name;
        if (c.fewRead) {
            EXPECT_LT(VTOpenElementScanLastScanned(), c.edited.size() / 4) << c.name;
        }
        // And back, and from one case's edits to the next.
        EXPECT_EQ(VTPageClosingOpenElements(page(start)), closedByFullReading(start)) << c.name;
        EXPECT_EQ(VTPageClosingOpenElements(page(c.edited)), closedByFullReading(c.edited)) << c.name;
    }
    for (const Case& c : cases)
        EXPECT_EQ(VTPageClosingOpenElements(page(c.edited)), closedByFullReading(c.edited)) << c.name << " after the others";
    VTForgetOpenElementScan();
}

// Numbers changed all over (notes numbered anew, some one digit longer; a number in every
// link's target): the stretches that differ only in numbers outside tag names are gone over;
// a number that names a tag is read again, and every reading finds what a full one finds.
TEST(OpenElementClosing, NumbersChangedAllOverReadAsBefore) {
    const auto body = [](int by, const QString& inTarget, int headingFrom = 1, int headingTo = 1) {
        QString text;
        for (int i = 0; i < 3000; ++i) {
            const int n = i + by;
            text += QStringLiteral("<p>Paragraph with <sup id=\"fnref:%1\"><a href=\"#fn:%1\" class=\"footnote\">%1</a></sup>"
                                   " and <a href=%2%1>a link</a>.</p>\n")
                        .arg(QString::number(n), inTarget);
            if (i == 1700)
                text += QStringLiteral("<h%1>Heading</h%2><!-- note %3 -->\n")
                            .arg(QString::number(headingFrom), QString::number(headingTo), QString::number(n));
        }
        return text;
    };
    const QString base = body(0, QStringLiteral("x1-"));
    struct Case {
        const char* name;
        QString edited;
        bool fewRead;
    };
    const Case cases[] = {
        {"every note one on", body(1, QStringLiteral("x1-")), true},
        {"every note a hundred on", body(100, QStringLiteral("x1-")), true},
        {"a number in every target", body(0, QStringLiteral("x23-")), true},
        {"a heading's name changed, its end tag not", body(1, QStringLiteral("x1-"), 2, 1), false},
        {"a heading's end tag changed", body(1, QStringLiteral("x1-"), 1, 3), false},
        {"a tag's name and its end tag changed alike", body(1, QStringLiteral("x1-"), 4, 4), false},
    };
    for (const Case& c : cases) {
        VTForgetOpenElementScan();
        // (Compared whole, not printed: the pages are large.)
        EXPECT_TRUE(VTPageClosingOpenElements(page(base)) == closedByFullReading(base)) << c.name;
        EXPECT_TRUE(VTPageClosingOpenElements(page(c.edited)) == closedByFullReading(c.edited)) << c.name;
        if (c.fewRead) {
            EXPECT_LT(VTOpenElementScanLastScanned(), c.edited.size() / 4) << c.name;
        }
        EXPECT_TRUE(VTPageClosingOpenElements(page(base)) == closedByFullReading(base)) << c.name << " back";
    }
    for (const Case& c : cases)
        EXPECT_TRUE(VTPageClosingOpenElements(page(c.edited)) == closedByFullReading(c.edited)) << c.name << " after the others";
    VTForgetOpenElementScan();
}

// Documents rendered in turn (windows open side by side) keep a reading each: an edit of one
// after another's render reads only about its place, and still finds what a full reading finds.
// The readings kept are few: a document after many others is read whole again.
TEST(OpenElementClosing, EachDocumentKeepsItsReading) {
    const auto text = [](const QString& word, int edited) {
        QString t;
        for (int i = 0; i < 3000; ++i)
            t += QStringLiteral("<p>%1 paragraph %2 with <em>em</em>%3.</p>\n")
                     .arg(word, QString::number(i), i == edited ? QStringLiteral(" edited") : QString());
        return t;
    };
    struct Case {
        const char* name;
        int othersBetween;  // other documents rendered between the first's two renders
        bool fewRead;
    };
    const Case cases[] = {
        {"one other document", 1, true},
        {"three other documents", 3, true},
        {"many other documents", 12, false},
    };
    for (const Case& c : cases) {
        VTForgetOpenElementScan();
        const QString first = text(QStringLiteral("First"), -1), edited = text(QStringLiteral("First"), 1500);
        EXPECT_TRUE(VTPageClosingOpenElements(page(first)) == page(first)) << c.name;
        for (int k = 0; k < c.othersBetween; ++k) {
            // (Told apart by words: runs of digits that differ read alike.)
            const QString other = text(QStringLiteral("Other ") + QString(QChar(u'a' + k)).repeated(3), -1);
            EXPECT_TRUE(VTPageClosingOpenElements(page(other)) == page(other)) << c.name;
            EXPECT_GT(VTOpenElementScanLastScanned(), other.size() / 2) << c.name << ": another document is read whole";
        }
        EXPECT_TRUE(VTPageClosingOpenElements(page(edited)) == closedByFullReading(edited)) << c.name;
        if (c.fewRead)
            EXPECT_LT(VTOpenElementScanLastScanned(), edited.size() / 20) << c.name;
        else
            EXPECT_GT(VTOpenElementScanLastScanned(), edited.size() / 2) << c.name;
    }
    VTForgetOpenElementScan();
}

// A text read while an editor wrote it in place (its first third), then whole: the reading of
// the part gives way to the whole one's, as the reading of the text before the save does; kept
// beside it as another document's, it held a part of the page until four others came.
TEST(OpenElementClosing, APartReadWhileItWasWrittenGivesWayToTheWhole) {
    const auto text = [](const QString& word) {
        QString t;
        // (Each paragraph unlike the ten about it: a stretch read further on reads as none before.)
        for (int i = 0; i < 3000; ++i)
            t += QStringLiteral("<p>%1 paragraph with %2.</p>\n").arg(word, QString(QChar(u'a' + i % 11)).repeated(1 + i % 11));
        return t;
    };
    // (Another document rendered before: its reading stays.)
    const QString other = text(QStringLiteral("Other")), whole = text(QStringLiteral("First"));
    const QString part = whole.left(whole.size() / 3 + 7);  // (cut inside a paragraph)
    VTForgetOpenElementScan();
    EXPECT_TRUE(VTPageClosingOpenElements(page(other)) == page(other));
    EXPECT_TRUE(VTPageClosingOpenElements(page(part)) == closedByFullReading(part));
    EXPECT_TRUE(VTPageClosingOpenElements(page(whole)) == closedByFullReading(whole));
    const QList<QString> kept = VTOpenElementScanPages();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_TRUE(kept[0] == page(whole));
    EXPECT_TRUE(kept[1] == page(other));
    VTForgetOpenElementScan();
}

// Inside elements left open for long (a note list, a long table): an edit near the start that
// numbers every later item anew reads only about its place, and where an edit changes what is
// open inside them every reading still finds what a full one finds.
TEST(OpenElementClosing, LongOpenElementsReadOnlyAroundTheEdit) {
    const auto notes = [](int first, const QString& extra = QString(), int at = -1) {
        QString text = QStringLiteral("<p>Text.</p>\n<div class=\"footnotes\">\n<hr />\n<ol>\n");
        for (int i = 0; i < 3000; ++i) {
            if (i == at) text += extra;
            text += QStringLiteral("<li id=\"fn:%1\">\n<p>The note of section %2. <a href=\"#fnref:%1\">&#8617;</a></p>\n</li>\n\n")
                        .arg(i + first)
                        .arg(i);
        }
        return text + QStringLiteral("</ol>\n</div>\n");
    };
    const QString base = notes(1);
    struct Case {
        const char* name;
        QString edited;
        bool fewRead;
    };
    const Case cases[] = {
        {"a note put in first, the others numbered on", QStringLiteral("<li id=\"fn:0\"><p>New.</p></li>\n") + notes(2), false},
        {"every note numbered on", notes(2), true},
        {"a note put in near the start", notes(2, QStringLiteral("<li id=\"fn:x\">\n<p>New.</p>\n</li>\n\n"), 3), true},
        {"the list closed early", notes(1, QStringLiteral("</ol>\n"), 1500), false},
        {"a div left open in a note", notes(1, QStringLiteral("<li><div>\n"), 40), false},
        {"a table open around later notes", notes(1, QStringLiteral("<table><tr><td>\n"), 700), false},
        {"the list ended twice", notes(1, QStringLiteral("</ol></div>\n"), 2000), false},
    };
    for (const Case& c : cases) {
        VTForgetOpenElementScan();
        EXPECT_TRUE(VTPageClosingOpenElements(page(base)) == closedByFullReading(base)) << c.name;
        EXPECT_TRUE(VTPageClosingOpenElements(page(c.edited)) == closedByFullReading(c.edited)) << c.name;
        if (c.fewRead) {
            EXPECT_LT(VTOpenElementScanLastScanned(), c.edited.size() / 50) << c.name;
        }
        EXPECT_TRUE(VTPageClosingOpenElements(page(base)) == closedByFullReading(base)) << c.name << " back";
    }
    for (const Case& c : cases)
        EXPECT_TRUE(VTPageClosingOpenElements(page(c.edited)) == closedByFullReading(c.edited)) << c.name << " after the others";
    VTForgetOpenElementScan();
}

// Inside one long list the items open many different elements (more than a state keeps in its
// own short list, names longer than eight bytes, in other cases and outside ASCII): an edit is
// still read only around its place, and what is left open is what a full reading finds.
TEST(OpenElementClosing, ManyElementNamesInsideALongListReadAsAFullReading) {
    static const char* const kNames[] = {"p", "em", "strong", "code", "span", "b", "i", "u", "s",
                                         "sub", "sup", "mark", "small", "abbr", "q", "kbd",
                                         "blockquote", "figcaption", "CUSTOM-ELEMENT", "d\u00EFv"};
    const auto list = [](const QString& extra = QString(), int at = -1) {
        QString text = QStringLiteral("<ol>\n");
        for (int i = 0; i < 2000; ++i) {
            if (i == at) text += extra;
            const QString name = QString::fromUtf8(kNames[i % std::size(kNames)]);
            text += QStringLiteral("<li id=\"n%1\"><%2 class=\"c\">Item %1</%2> text.</li>\n").arg(i).arg(name);
        }
        return text + QStringLiteral("</ol>\n");
    };
    const QString base = list();
    struct Case {
        const char* name;
        QString edited;
        bool fewRead;
    };
    const Case cases[] = {
        {"an item put in near the start", list(QStringLiteral("<li><em>New</em></li>\n"), 5), true},
        {"an element left open in an item", list(QStringLiteral("<li><figcaption>\n"), 900), false},
        {"a long name left open", list(QStringLiteral("<li><Custom-Element>\n"), 1500), false},
        {"the list closed early", list(QStringLiteral("</ol>\n"), 300), false},
    };
    for (const Case& c : cases) {
        VTForgetOpenElementScan();
        EXPECT_TRUE(VTPageClosingOpenElements(page(base)) == closedByFullReading(base)) << c.name;
        EXPECT_TRUE(VTPageClosingOpenElements(page(c.edited)) == closedByFullReading(c.edited)) << c.name;
        if (c.fewRead) {
            EXPECT_LT(VTOpenElementScanLastScanned(), c.edited.size() / 20) << c.name;
        }
        EXPECT_TRUE(VTPageClosingOpenElements(page(base)) == closedByFullReading(base)) << c.name << " back";
    }
    VTForgetOpenElementScan();
}
