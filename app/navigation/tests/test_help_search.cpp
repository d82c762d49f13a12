/*
 * Tests the help search without a window, then once against the shipped book. The index text is
 * parsed into entries, a query is scored against their titles, texts and tags by approximate
 * matching, and the results become HTML that is passed to the page as a JavaScript string. A
 * search that is refused returns no value at all, which differs from an empty list of results. The
 * small index below gives the parsing, search and HTML tests known entries.
 */
#include <QFile>
#include <gtest/gtest.h>

#include "app/navigation/VTHelpController.h"
#include "app/navigation/VTHelpSearch.h"

namespace hs = vthelpsearch;

namespace {

// Four pages and two sections, which are entries too, so parsing gives 6. The first text carries a
// navigation line that parsing must remove, and its tag is appended to the text.
const char* kIndex = R"(var tipuesearch = {"pages": [
 {"title": "Keyboard Shortcuts", "text": "Keys of the preview. Search Support Site | Knowledgebase", "tags": "hotkeys", "loc": "shortcuts.html",
  "children": [{"title": "Setting up", "loc": "shortcuts.html#setting-up"}, {"title": "Tabs", "loc": "shortcuts.html#tabs"}]},
 {"title": "Exporting", "text": "Export the document as PDF or Word. Tabs are kept.", "loc": "Exporting.html"},
 {"title": "UI Basics", "text": "The user interface.", "loc": "ui.html"},
 {"title": "Dan's Page", "text": "Apostrophes everywhere", "loc": "dan.html"}
]})";

QList<hs::Entry> entries() {
    QString error;
    // An index that fails to parse makes value() throw, so a damaged fixture stops the test at
    // once.
    return hs::parseIndex(QString::fromUtf8(kIndex), &error).value();
}

QStringList titles(const std::optional<QList<hs::Result>>& results) {
    QStringList out;
    // A refused search and one without results both become an empty list here; tests that care
    // about the difference look at the optional itself.
    if (results)
        for (const hs::Result& r : *results) out << r.title;
    return out;
}

}  // namespace

TEST(HelpSearch, BitapFindsApproximateMatchesNearTheStart) {
    struct Case {
        const char* text;
        const char* pattern;
        int location;
    } cases[] = {
        {"keyboard shortcuts", "keyboard", 0},
        {"keyboard shortcuts", "keybord", 0},   // one letter missing
        {"keyboard shortcuts", "shortcuts", 9},  // exact, not at the location
        {"abcdef", "xyz", -1},
        {"", "abc", -1},
        {"abc", "abc", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hs::bitapLocate(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)), c.location) << c.pattern;
    // The distance bounds how far from the location a match may lie, even an exact one.
    const QString near = QString(40, u'x') + QStringLiteral("shortcuts");
    const QString far = QString(600, u'x') + QStringLiteral("shortcuts");
    EXPECT_EQ(hs::bitapLocate(near, QStringLiteral("shortcutz")), 40);
    EXPECT_EQ(hs::bitapLocate(far, QStringLiteral("shortcutz")), -1);
    EXPECT_EQ(hs::bitapLocate(far, QStringLiteral("shortcuts")), -1);
    // Patterns longer than the bit masks are found as they stand.
    const QString longPattern(70, u'q');
    // Here the pattern of 70 letters starts after ab, at position 2.
    EXPECT_EQ(hs::bitapLocate(QStringLiteral("ab") + longPattern, longPattern), 2);
}

TEST(HelpSearch, AbbreviationScoreRewardsStartsAndRunsAndForgivesMisses) {
    EXPECT_DOUBLE_EQ(hs::abbreviationScore(QStringLiteral("Exporting"), QStringLiteral("Exporting")), 1.0);
    EXPECT_EQ(hs::abbreviationScore(QStringLiteral("Exporting"), QString()), 0.0);
    const double prefix = hs::abbreviationScore(QStringLiteral("Keyboard Shortcuts"), QStringLiteral("key"));
    const double inner = hs::abbreviationScore(QStringLiteral("Keyboard Shortcuts"), QStringLiteral("cut"));
    const double initials = hs::abbreviationScore(QStringLiteral("Keyboard Shortcuts"), QStringLiteral("ks"));
    // Only the k occurs in the title; q and z are both missing.
    const double miss = hs::abbreviationScore(QStringLiteral("Keyboard Shortcuts"), QStringLiteral("kqz"));
    EXPECT_GT(prefix, inner);
    EXPECT_GT(initials, inner);
    EXPECT_GT(miss, 0.0);  // fuzziness: missing letters lower the score instead of zeroing it
    EXPECT_LT(miss, prefix);
    // Accents are compared by their base letters.
    EXPECT_DOUBLE_EQ(hs::abbreviationScore(QStringLiteral("Übersicht"), QStringLiteral("Ubersicht")), 1.0);
}

TEST(HelpSearch, ShortQueriesNeedACapitalAndSectionsMatchOnTheirTitles) {
    const QList<hs::Entry> index = entries();
    ASSERT_EQ(index.size(), 6);
    // The navigation line is gone from the text, while the tag now stands at its end.
    EXPECT_EQ(index[0].text.contains(QStringLiteral("Knowledgebase")), false);
    EXPECT_TRUE(index[0].text.endsWith(QStringLiteral("hotkeys")));
    // One letter is refused even as a capital, and two letters are refused in lower case. UI
    // passes and finds UI Basics.
    EXPECT_FALSE(hs::search(index, QStringLiteral("a")));
    EXPECT_FALSE(hs::search(index, QStringLiteral("ui")));
    EXPECT_FALSE(hs::search(index, QStringLiteral("U")));
    EXPECT_TRUE(titles(hs::search(index, QStringLiteral("UI"))).contains(QStringLiteral("UI Basics")));
    // "tabs" matches the section "Tabs" by its title and the page "Exporting" by its text; the
    // section "Setting up" is not a result although its page's text holds the word.
    const QStringList tabs = titles(hs::search(index, QStringLiteral("tabs")));
    EXPECT_TRUE(tabs.contains(QStringLiteral("Tabs (Keyboard Shortcuts)")));
    EXPECT_TRUE(tabs.contains(QStringLiteral("Exporting")));
    EXPECT_FALSE(tabs.contains(QStringLiteral("Setting up (Keyboard Shortcuts)")));
    // A page found through its text alone still scores at least 1.
    const auto results = hs::search(index, QStringLiteral("word"));
    ASSERT_TRUE(results);
    // Without this flag the loop would pass silently if Exporting were not among the results.
    bool found = false;
    for (const hs::Result& r : *results)
        if (r.title == u"Exporting") {
            found = true;
            EXPECT_GE(r.count, 1.0);
        }
    EXPECT_TRUE(found);
    // A matching tag adds up to 0.9 of its similarity.
    const auto hot = hs::search(index, QStringLiteral("hotkeys"));
    ASSERT_TRUE(hot);
    EXPECT_EQ(hot->first().title, QStringLiteral("Keyboard Shortcuts"));
    // The word is in the text, worth at least 1, and also matches the tag, which adds up to 0.9,
    // so the sum has to exceed 1.5.
    EXPECT_GT(hot->first().count, 1.5);
}

TEST(HelpSearch, DamagedIndexesGiveNoEntries) {
    QString error;
    // Empty text, a missing object, pages that are not a list, a bare array, a cut-off list and
    // bytes that are not UTF-8 each give no value.
    for (const char* text : {"", "var tipuesearch = ", "{\"pages\": 3}", "[1,2]", "var tipuesearch = {\"pages\": [", "\xff\xfe"})
        EXPECT_FALSE(hs::parseIndex(QString::fromUtf8(text), &error)) << text;
    EXPECT_FALSE(error.isEmpty());
    // Pages of the wrong shape are read as empty, and empty entries yield no results.
    const auto odd = hs::parseIndex(QStringLiteral("{\"pages\": [1, {\"children\": 5}, {\"title\": 7}]}"), &error);
    ASSERT_TRUE(odd);
    EXPECT_FALSE(hs::search(*odd, QStringLiteral("   ")));
}

TEST(HelpSearch, ResultsReachThePageEscaped) {
    const auto results = hs::search(entries(), QStringLiteral("Dan"));
    ASSERT_TRUE(results);
    const QString html = hs::resultListHTML(*results);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<li data-weight=\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"dan.html\"><h4>Dan's Page</h4></a></li>")));
    hs::Result hostile;
    // The title lands between tags and the link inside a quoted attribute, so the one needs its
    // angle brackets escaped and the other its quotation mark as well.
    hostile.title = QStringLiteral("<img src=x onerror=alert(1)>");
    hostile.link = QStringLiteral("\"><script>");
    const QString escaped = hs::resultListHTML({hostile});
    EXPECT_FALSE(escaped.contains(QStringLiteral("<img")));
    EXPECT_FALSE(escaped.contains(QStringLiteral("\"><script>")));
    // The literal brings its own double quotes and becomes part of a script, so quotes of both
    // kinds in the text need a backslash.
    const QString literal = VTJavaScriptStringLiteral(QStringLiteral("Dan's \"x\" \\ </script>"));
    EXPECT_TRUE(literal.startsWith(u'"'));
    EXPECT_TRUE(literal.contains(QStringLiteral("Dan\\'s")));
    EXPECT_TRUE(literal.contains(QStringLiteral("\\\"x\\\"")));
}

TEST(HelpSearch, TheStemmerSeamDefaultsToTheWordItself) {
    EXPECT_EQ(hs::stem(QStringLiteral("exporting")), QStringLiteral("exporting"));
    hs::setStemmer([](const QString& w) { return w.left(4); });
    EXPECT_EQ(hs::stem(QStringLiteral("exporting")), QStringLiteral("expo"));
    // The stemmer is global, so the one that cuts words to four letters is taken out again before
    // other tests run.
    hs::setStemmer({});
}

TEST(HelpSearch, TheShippedBookIsSearchable) {
    VTHelpController* help = VTHelpController::sharedHelpController();
    ASSERT_GT(help->searchData().size(), 30);
    EXPECT_TRUE(titles(help->searchForString(QStringLiteral("shortcuts"))).contains(QStringLiteral("Keyboard Shortcuts")));
    // The Help menu's search: at most the limit, 20 when the limit is below 1.
    EXPECT_LE(help->searchForItemsWithSearchString(QStringLiteral("settings"), 3).size(), 3);
    // A limit of 0 means 20. Unlike the plain search, this one answers a blank query with entries,
    // as the exact count on the next line proves.
    EXPECT_LE(help->searchForItemsWithSearchString(QStringLiteral("   "), 0).size(), 20);
    EXPECT_EQ(help->searchForItemsWithSearchString(QStringLiteral("   "), 0).size(), 20);
    const auto first = help->searchForItemsWithSearchString(QStringLiteral("Exporting"), 1);
    ASSERT_EQ(first.size(), 1);
    // The item's titles come as a list, here with the single title of the result.
    EXPECT_EQ(VTHelpController::localizedTitlesForItem(first.first()), QStringList{first.first().title});
}
