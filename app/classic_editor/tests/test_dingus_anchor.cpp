/*
 * Checks two text functions of the bench's controller by comparing whole strings. One takes the
 * previous and the new HTML and returns the new HTML with at most one marker placed at the first
 * change that qualifies. The other turns a string into a literal for use in a script. Both are
 * called without creating a controller, so each case depends only on its inputs.
 */
#include <gtest/gtest.h>

#include "app/classic_editor/VTDingusController.h"

namespace {

const QString kMarker = "<ins class=\"diff-marker\" data-counter=\"1\"></ins>";

// A page fragment whose paragraphs begin after the first 500 characters.
QString page(const QString& tail) {
    // Heading and filler take 543 characters: 15 for the heading line, 3 for the opening tag, 520
    // letters and 5 for the end of the paragraph. A change in the tail therefore lies past the
    // first 500.
    return "<h1>Title</h1>\n<p>" + QString(520, u'x') + "</p>\n" + tail;
}

}  // namespace

TEST(DingusFirstChangeMarker, MarksTheFirstChangeThatIsNotStructuralEarlyOrHidden) {
    struct Case {
        const char* name;
        QString before, after, expected;
    };
    const QString para = "<p>The quick brown fox</p>\n";
    const QString edited = "<p>The quick green fox</p>\n";
    // The marker goes to the start of the enclosing block, not to the changed word, and a
    // blockquote takes it before its inner paragraph does. In the early case the texts part at
    // offset 13, so the new HTML comes back unmarked.
    const Case cases[] = {
        {"no previous render", "", page(edited), page(edited)},
        {"same HTML", page(para), page(para), page(para)},
        {"paragraph word", page(para), page(edited),
         page("<p>" + kMarker + "The quick green fox</p>\n")},
        {"inside a blockquote", page("<blockquote>\n" + para + "</blockquote>\n"),
         page("<blockquote>\n" + edited + "</blockquote>\n"),
         page("<blockquote>" + kMarker + "\n" + edited + "</blockquote>\n")},
        {"early change", "<p>The quick brown fox</p>" + QString(600, u'y'),
         "<p>The quick green fox</p>" + QString(600, u'y'),
         "<p>The quick green fox</p>" + QString(600, u'y')},
        {"inside a script", page("<script>var a = 'brown';</script>\n"),
         page("<script>var a = 'green';</script>\n"), page("<script>var a = 'green';</script>\n")},
        {"inside a style", page("<style>p { color: brown; }</style>\n"),
         page("<style>p { color: green; }</style>\n"), page("<style>p { color: green; }</style>\n")},
        {"inside a head", "<html><head>" + QString(520, u'h') + "<title>brown</title></head><body></body>",
         "<html><head>" + QString(520, u'h') + "<title>green</title></head><body></body>",
         "<html><head>" + QString(520, u'h') + "<title>green</title></head><body></body>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTDingusController::addFirstDiffAnchor(c.before, c.after), c.expected) << c.name;
}

TEST(DingusFirstChangeMarker, AnAddedParagraphIsMarkedAtItsText) {
    const QString before = page("<p>one</p>\n");
    const QString after = page("<p>one</p>\n<p>two words here</p>\n");
    const QString marked = VTDingusController::addFirstDiffAnchor(before, after);
    EXPECT_EQ(marked.count(kMarker), 1);
    EXPECT_LT(marked.indexOf(kMarker), marked.indexOf("two words"));
    EXPECT_GT(marked.indexOf(kMarker), marked.indexOf("<p>one</p>"));
    // The marker never changes anything but its own insertion.
    QString without = marked;
    without.remove(kMarker);
    EXPECT_EQ(without, after);
}

TEST(DingusScriptStrings, EscapeForDoubleQuotedScript) {
    struct Case { std::optional<QString> in; QString out; };
    // A missing string gives two single quotes; a present one is wrapped in double quotes. The
    // backslashes put into the script tags vanish when the script is read, so the value stays the
    // same while an HTML parser sees no tag.
    const Case cases[] = {
        {std::nullopt, "''"},
        {QString("a\"b'c"), "\"a\\\"b\\'c\""},
        {QString("x\\y\n\t\r"), "\"x\\\\y\\n\\t\\r\""},
        {QString("</script><script>"), "\"<\\/script><scr\\ipt>\""},
    };
    for (const Case& c : cases) EXPECT_EQ(VTDingusController::escapeJavaScriptString(c.in), c.out);
}
