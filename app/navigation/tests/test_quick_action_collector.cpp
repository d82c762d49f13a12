/*
 * Pins down how the collector turns menus into quick actions, scores them against a query and
 * orders them by use. The scoring and matching tests call the helpers directly on hand-made
 * actions, while the collection tests build real Qt menus, hand them over in a VTQuickActionSource
 * and look rows up by title in the returned list. Recorded uses sit in the shared user defaults,
 * so the tests that expect exact counts need to start with none stored for their keys.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app/navigation/VTQuickActionCollector.h"
#include "platform/core/UserDefaults.h"

namespace qac = VTQuickActionCollector;

namespace {

// An empty key is replaced by "id|" plus the title, so "Beta" gets "id|Beta". Passing "" therefore
// does not produce an action without a key; a test that wants one has to clear identityKey
// afterwards.
VTQuickAction titled(const QString& title, const QString& key = QString()) {
    VTQuickAction a;
    a.title = title;
    a.identityKey = key.isEmpty() ? QStringLiteral("id|") + title : key;
    a.keywords << title.toLower();
    return a;
}

// The object name stands for the command's selector and the data for its tag. The collector joins
// the two into the identity key, so "openDocument:" with tag 0 becomes "openDocument:|0", and two
// items sharing both count as the same command. The menu owns the returned action.
QAction* item(QMenu* menu, const QString& title, const QString& selector, int tag = 0,
              const QKeySequence& keys = {}) {
    QAction* a = menu->addAction(title);
    a->setObjectName(selector);
    a->setData(tag);
    a->setShortcut(keys);
    return a;
}

QStringList titlesOf(const VTQuickActionList& list) {
    QStringList out;
    for (const VTQuickAction& a : list) out << a.title;
    return out;
}

// Matches the exact title, case included, and returns a pointer into the list itself, so the list
// must outlive any use of the result. Calls that pass a temporary list only compare the pointer
// with null.
const VTQuickAction* find(const VTQuickActionList& list, const QString& title) {
    for (const VTQuickAction& a : list)
        if (a.title == title) return &a;
    return nullptr;
}

}  // namespace

TEST(QuickActionCollector, ScoresFollowInitialsPrefixesAndLength) {
    // Each expected score is a base for the kind of match minus the length of the collapsed title.
    // "Zoom" gives 9500 - 4 = 9496, and "Next H1/H2 Header" collapses to the 14 characters of
    // "nexth1h2header", giving 9000 - 14 = 8986.
    struct Case {
        const char* title;
        const char* query;
        qint64 score;
    } cases[] = {
        {"Next H1/H2 Header", "nhh", 8986},   // initials nhhh begin with the query, 14 collapsed
        {"Zoom", "zoom", 9496},               // equal to a one-word title
        {"Zoom In", "zoom", 8500 - 6},        // the title begins with the query
        {"Save As PDF", "sap", 10000 - 9},    // the initials equal the query
        {"Open Recent", "recent", 7500 - 10}, // the title contains the query
        {"Toggle Source View", "tgl", 6000 - 16},  // a subsequence of the collapsed title
    };
    for (const Case& c : cases) {
        VTQuickAction a = titled(QString::fromUtf8(c.title));
        EXPECT_EQ(qac::fuzzyMatchScoreForQuickAction(a, QString::fromUtf8(c.query)), c.score) << c.title;
    }
    // The slash separates words just as a space does, so H1 and H2 each give an initial.
    EXPECT_EQ(qac::initialsForString(QStringLiteral("Next H1/H2 Header")), QStringLiteral("nhhh"));
    // A title whose collapsed form is longer than 200 characters loses exactly 200.
    VTQuickAction longTitle = titled(QString(300, u'a'));
    EXPECT_EQ(qac::fuzzyMatchScoreForQuickAction(longTitle, QString(300, u'a')), 9500 - 200);
    // A query made only of spaces or of collapsible characters still matches everything.
    VTQuickAction any = titled(QStringLiteral("Print"));
    // "Print" has five letters, so adding 5 undoes the length deduction and leaves the base, which
    // must be at least 6000.
    EXPECT_GE(qac::fuzzyMatchScoreForQuickAction(any, QStringLiteral("  ")) + 5, 6000);
    EXPECT_TRUE(qac::quickActionMatchesFuzzyQuery(any, QStringLiteral("-")));
    // No match gives the lowest qint64 there is instead of 0. Subtracting anything from that value
    // would overflow.
    EXPECT_EQ(qac::fuzzyMatchScoreForQuickAction(any, QStringLiteral("zzz")), std::numeric_limits<qint64>::min());
}

TEST(QuickActionCollector, MatchingHelpersFollowTheirRules) {
    // Collapsing lower-cases the text and drops spaces, the ellipsis, brackets, the breadcrumb
    // arrow, hyphens and slashes. Queries typed without punctuation can then still match.
    EXPECT_EQ(qac::collapsedStringForFuzzyMatch(QStringLiteral("Save \u2026 (As) \u203A x-y/z")), QStringLiteral("saveasxyz"));
    // The query's characters may have gaps between them but must keep their order: "vs" fails
    // because no s follows the v in "save".
    EXPECT_TRUE(qac::subsequenceMatch(QStringLiteral("sv"), QStringLiteral("save")));
    EXPECT_FALSE(qac::subsequenceMatch(QStringLiteral("vs"), QStringLiteral("save")));
    // Here order is ignored, but each query character uses up one character of the text. "ss"
    // fails because "save" has a single s.
    EXPECT_TRUE(qac::unorderedCharacterMatch(QStringLiteral("evas"), QStringLiteral("save")));
    EXPECT_FALSE(qac::unorderedCharacterMatch(QStringLiteral("ss"), QStringLiteral("save")));
    // A newline splits tokens as a space does, and runs of white space leave no empty tokens
    // behind.
    EXPECT_EQ(qac::nonEmptyTokensFromQuery(QStringLiteral("  a \n b ")), (QStringList{"a", "b"}));
    // Each token has to match on its own, so "exp" cannot make up for "qq" in the next check.
    EXPECT_TRUE(qac::stringMatchesFuzzyQuery(QStringLiteral("Export HTML"), QStringLiteral("exp htm")));
    EXPECT_FALSE(qac::stringMatchesFuzzyQuery(QStringLiteral("Export HTML"), QStringLiteral("exp qq")));
    // Equal initials give 1000, a prefix 900, a subsequence such as "bd" in "abcd" 800, and
    // anything else 0.
    EXPECT_EQ(qac::scoreInitials(QStringLiteral("nhhh"), QStringLiteral("nhhh")), 1000);
    EXPECT_EQ(qac::scoreInitials(QStringLiteral("nhhh"), QStringLiteral("nh")), 900);
    EXPECT_EQ(qac::scoreInitials(QStringLiteral("nhhh"), QStringLiteral("nhx")), 0);
    EXPECT_EQ(qac::scoreInitials(QStringLiteral("abcd"), QStringLiteral("bd")), 800);
}

TEST(QuickActionCollector, ShortcutDisplayNamesTheKeysAsTheDesktopDoes) {
    QMenu menu;
    // The order of the modifiers in the text is fixed by the collector, since flags joined with |
    // carry no order. Qt's own portable text for the third row would be "Meta+Alt+R", so the key
    // name and its place both differ from what QKeySequence writes.
    struct Case {
        QKeySequence keys;
        const char* shown;
    } cases[] = {
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), "Ctrl+Shift+P"},
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), "Ctrl+Alt+S"},
        {QKeySequence(Qt::META | Qt::ALT | Qt::Key_R), "Alt+Super+R"},
        {QKeySequence(Qt::Key_T), "T"},
        {QKeySequence(Qt::CTRL | Qt::Key_Return), "Ctrl+Return"},
        {QKeySequence(Qt::CTRL | Qt::Key_BracketRight), "Ctrl+]"},
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Left), "Ctrl+Alt+Left"},
        {QKeySequence(Qt::Key_Space), "Space"},
        {QKeySequence(), ""},
    };
    for (const Case& c : cases) {
        // Items pile up in one menu under the same title, which does no harm because the text is
        // read from the action just created.
        QAction* a = item(&menu, QStringLiteral("x"), QStringLiteral("x:"), 0, c.keys);
        EXPECT_EQ(qac::shortcutDisplayForMenuItem(a), QString::fromUtf8(c.shown)) << c.keys.toString().toStdString();
    }
    // No shortcut of the preview's own actions is written in another platform's symbols.
    for (const VTPreviewActionDefinition& d : qac::previewActionDefinitions())
        EXPECT_FALSE(d.shortcut.contains(QRegularExpression(QStringLiteral("[\u2303\u2318\u2325\u21E7]"))))
            << d.title.toStdString();
    // This private-use code has a symbol to show. The next two checks cover input without one, a
    // neighbouring code and plain text, which both come back unchanged.
    EXPECT_EQ(qac::displayKeyForMenuItemKey(QString(QChar(0xF72C))), QStringLiteral("\u21DE"));
    EXPECT_EQ(qac::displayKeyForMenuItemKey(QString(QChar(0xF72A))), QString(QChar(0xF72A)));
    EXPECT_EQ(qac::displayKeyForMenuItemKey(QStringLiteral("F5")), QStringLiteral("F5"));
    // An upper-case letter stands for the key pressed with Shift, so letter case must survive
    // until this check.
    EXPECT_TRUE(qac::keyEquivalentImpliesShift(QStringLiteral("P")));
    EXPECT_FALSE(qac::keyEquivalentImpliesShift(QStringLiteral("p")));
}

TEST(QuickActionCollector, WalksMenusSkippingWhatCannotRunAndKeepsTheShallowestEntry) {
    QMenuBar bar;
    QMenu* file = bar.addMenu(QStringLiteral("&File"));
    item(file, QStringLiteral("&Open\u2026"), QStringLiteral("openDocument:"), 0, QKeySequence(Qt::CTRL | Qt::Key_O));
    file->addSeparator();
    item(file, QStringLiteral("Hidden"), QStringLiteral("hidden:"))->setVisible(false);
    item(file, QStringLiteral("Disabled"), QStringLiteral("disabled:"))->setEnabled(false);
    // Without an object name the item has no selector, so there is no command to offer.
    file->addAction(QStringLiteral("No command"));
    QMenu* deep = file->addMenu(QStringLiteral("Export"));
    QMenu* deeper = deep->addMenu(QStringLiteral("More"));
    item(deeper, QStringLiteral("Toggle TOC"), QStringLiteral("toggleTOC:"));
    item(deep, QStringLiteral("Zoom In"), QStringLiteral("zoomIn:"));
    // addMenu does not take ownership of an existing menu, so this one lives on the stack. It is
    // declared after the bar and is destroyed before it.
    QMenu services(QStringLiteral("Services"));
    // The menu is left out as a whole because of this property, although its item is enabled and
    // has a selector.
    services.setProperty("identifier", QStringLiteral("services"));
    item(&services, QStringLiteral("Service item"), QStringLiteral("service:"));
    file->addMenu(&services);

    QMenu gear;
    // Both gear items reuse selectors from the main menu under other titles, so the title that
    // survives tells which duplicate was kept.
    item(&gear, QStringLiteral("Zoom In (gear)"), QStringLiteral("zoomIn:"), 0, QKeySequence(Qt::CTRL | Qt::Key_Plus));
    item(&gear, QStringLiteral("TOC (gear)"), QStringLiteral("toggleTOC:"));

    VTQuickActionSource source;
    // The source holds plain pointers to the actions and the gear menu, so the bar and the gear
    // must stay alive while collecting.
    source.mainMenuEntries = bar.actions();
    source.hasDocument = true;
    source.gearMenu = &gear;
    bool prepared = false;
    source.prepareMenus = [&] { prepared = true; };
    const VTQuickActionList list = qac::collectActions(source);
    EXPECT_TRUE(prepared);

    const VTQuickAction* open = find(list, QStringLiteral("Open\u2026"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->breadcrumb, QStringLiteral("File"));
    EXPECT_EQ(open->identityKey, QStringLiteral("openDocument:|0"));
    EXPECT_EQ(open->shortcutDisplay, QStringLiteral("Ctrl+O"));
    EXPECT_TRUE(open->fromMainMenu);
    // "Export" and "More" are submenus: the walk goes through them for their items but does not
    // list them as rows.
    for (const char* never : {"Hidden", "Disabled", "No command", "Service item", "Export", "More"})
        EXPECT_EQ(find(list, QString::fromUtf8(never)), nullptr) << never;

    // Two levels deep in the main menu (File › Export) loses to the gear's one level ("Gear").
    const VTQuickAction* zoom = find(list, QStringLiteral("Zoom In (gear)"));
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(find(list, QStringLiteral("Zoom In")), nullptr);
    EXPECT_EQ(zoom->breadcrumb, QStringLiteral("Gear"));
    // toggleTOC: three levels deep loses to the gear entry too.
    EXPECT_NE(find(list, QStringLiteral("TOC (gear)")), nullptr);
    EXPECT_EQ(find(list, QStringLiteral("Toggle TOC")), nullptr);

    // Sorted by title.
    QStringList titles = titlesOf(list);
    QStringList sorted = titles;
    // A stable sort leaves titles that compare equal where they are, so the two lists differ only
    // if the collector put some pair in the wrong order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return qac::compareTitles(a, b) < 0;
    });
    EXPECT_EQ(titles, sorted);
}

TEST(QuickActionCollector, MainMenuWinsATieOfDepthAndMergeKeepsTheShortcut) {
    QMenuBar bar;
    QMenu* view = bar.addMenu(QStringLiteral("View"));
    item(view, QStringLiteral("Reload"), QStringLiteral("reload:"));
    QMenu gear;
    QMenu* sub = gear.addMenu(QStringLiteral("Tools"));
    // Only the gear's duplicate has a shortcut. The main menu's row is the one kept, with its own
    // title and breadcrumb, and it takes over Ctrl+R from the row that is dropped.
    item(sub, QStringLiteral("Reload (gear)"), QStringLiteral("reload:"), 0, QKeySequence(Qt::CTRL | Qt::Key_R));
    VTQuickActionSource source;
    source.mainMenuEntries = bar.actions();
    source.hasDocument = true;
    source.gearMenu = &gear;
    const VTQuickActionList list = qac::collectActions(source);
    const VTQuickAction* reload = find(list, QStringLiteral("Reload"));
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(reload->breadcrumb, QStringLiteral("View"));
    EXPECT_EQ(reload->shortcutDisplay, QStringLiteral("Ctrl+R"));
    EXPECT_EQ(find(list, QStringLiteral("Reload (gear)")), nullptr);
}

TEST(QuickActionCollector, PreviewActionsAreOfferedOnlyWithADocumentAndWithoutClashes) {
    // The size sum further down is built on this number, so a change in the table stops the test
    // here first.
    ASSERT_EQ(qac::previewActionDefinitions().size(), 38);
    QMenuBar bar;
    QMenu* edit = bar.addMenu(QStringLiteral("Edit"));
    item(edit, QStringLiteral("SEARCH IN PREVIEW"), QStringLiteral("find:"));
    item(edit, QStringLiteral("Tiny"), QStringLiteral("tiny:"), 0, QKeySequence(Qt::Key_T));

    VTQuickActionSource none;
    none.mainMenuEntries = bar.actions();
    // hasDocument is left at its default, and just the two menu items come back.
    EXPECT_EQ(qac::collectActions(none).size(), 2);

    VTQuickActionSource source = none;
    source.hasDocument = true;
    const VTQuickActionList list = qac::collectActions(source);
    EXPECT_EQ(find(list, QStringLiteral("Search in Preview")), nullptr);  // title clash, any case
    EXPECT_EQ(find(list, QStringLiteral("Jump to Top")), nullptr);        // shortcut "T" clash
    // Rows whose lower-case shortcut repeats an earlier row's are left out...
    for (const char* later : {"Scroll Down Faster", "Scroll Up Faster", "Previous Edit Marker",
                              "Next Bookmark (Numeric)", "Previous Bookmark (Numeric)", "Reverse Autoscroll"})
        EXPECT_EQ(find(list, QString::fromUtf8(later)), nullptr) << later;
    const VTQuickAction* bottom = find(list, QStringLiteral("Jump to Bottom"));
    ASSERT_NE(bottom, nullptr);
    // Preview actions have no menu item to take a selector from, so their key is "preview|" plus
    // the lower-case title.
    EXPECT_EQ(bottom->identityKey, QStringLiteral("preview|jump to bottom"));
    EXPECT_EQ(bottom->breadcrumb, QStringLiteral("Preview \u203A Navigation"));
    EXPECT_EQ(bottom->breadcrumbSegmentCount, 2);
    EXPECT_FALSE(bottom->previewJavaScript.isEmpty());
    // Two menu rows plus 38 preview rows, minus two that clash with the menu and six that repeat a
    // shortcut, leaves 32.
    EXPECT_EQ(list.size(), 2 + 38 - 2 - 6);

    // ...unless the earlier row was itself skipped for a title clash: then the later one shows.
    QMenuBar bar2;
    QMenu* m = bar2.addMenu(QStringLiteral("Go"));
    // This title removes the preview's own "Scroll Down" row, so that row never claims its
    // shortcut and the faster variant keeps it.
    item(m, QStringLiteral("Scroll Down"), QStringLiteral("scrollDown:"));
    VTQuickActionSource second;
    second.mainMenuEntries = bar2.actions();
    second.hasDocument = true;
    EXPECT_NE(find(qac::collectActions(second), QStringLiteral("Scroll Down Faster")), nullptr);
}

TEST(QuickActionCollector, EmptyQueryPutsTheLastUsedFirstThenCountsThenTitles) {
    VTQuickActionList actions = {titled("Beta"), titled("alpha"), titled("Gamma"), titled("Delta"), titled("Untracked", "")};
    // Cleared by hand because titled() fills in a key even when given an empty one.
    actions[4].identityKey.clear();
    qac::recordQuickActionUsed(actions[2]);  // Gamma once
    qac::recordQuickActionUsed(actions[3]);  // Delta twice
    qac::recordQuickActionUsed(actions[3]);
    qac::recordQuickActionUsed(actions[0]);  // Beta once, last
    qac::recordQuickActionUsed(actions[4]);  // no key: changes nothing
    EXPECT_EQ(qac::lastUsedQuickActionIdentityKey(), QStringLiteral("id|Beta"));
    EXPECT_EQ(qac::usageCountForQuickAction(actions[3]), 2);
    // Beta has one use and is also the last used; the sum spells out the two parts of the bonus.
    EXPECT_EQ(qac::usageRankingScoreForQuickAction(actions[0]), 100 + 250);
    // Beta leads as the last used although Delta has more uses. Delta (2) comes before Gamma (1),
    // and the two without uses follow by title, with "alpha" showing that letter case does not
    // decide.
    EXPECT_EQ(titlesOf(qac::displayOrderedQuickActions(actions, QString())),
              (QStringList{"Beta", "Delta", "Gamma", "alpha", "Untracked"}));
    // With a query the usage bonus joins the score: equal matches order by use, then title.
    VTQuickActionList twins = {titled("Print B"), titled("Print A")};
    // Both titles begin with the query and have the same length, so their scores tie and the title
    // decides, against the order of the input.
    EXPECT_EQ(titlesOf(qac::filteredQuickActions(twins, QStringLiteral("print"))), (QStringList{"Print A", "Print B"}));
    qac::recordQuickActionUsed(twins[0]);
    EXPECT_EQ(titlesOf(qac::filteredQuickActions(twins, QStringLiteral("print"))), (QStringList{"Print B", "Print A"}));
}

TEST(QuickActionCollector, UsageValuesOfTheWrongTypeReadAsEmpty) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    // Both keys get a value of a type the collector does not store there: text in place of the
    // counts, a list in place of the last key.
    d.setObject(QStringLiteral("not a dictionary"), QString::fromLatin1(qac::kUsageCountsKey));
    d.setObject(QVariantList{1, 2}, QString::fromLatin1(qac::kLastUsedKey));
    EXPECT_TRUE(qac::quickActionUsageCounts().isEmpty());
    EXPECT_TRUE(qac::lastUsedQuickActionIdentityKey().isEmpty());
    VTQuickAction a = titled("Open");
    EXPECT_EQ(qac::usageCountForQuickAction(a), 0);
    // Recording starts from an empty set of counts and replaces the text stored above, so the
    // count becomes 1.
    qac::recordQuickActionUsed(a);
    EXPECT_EQ(qac::usageCountForQuickAction(a), 1);
}
