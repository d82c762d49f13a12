/*
 * Tests the help window from its pure functions, which split addresses, resolve pages and compute
 * the window's place, up to real pages loaded in a web view and the buttons that open them. An
 * address is split into page, anchor and scroll offset, the page is looked up in the book by
 * language, and the loaded page then talks back through its title, links and search. Many tests
 * work on the one shared controller, the user defaults and the default locale, so what one of them
 * sets can be seen by the next within the same process. Loading is asynchronous: a test opens a
 * page first and waits for it before looking into it.
 */
#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/navigation/VTHelpButton.h"
#include "app/navigation/VTHelpController.h"
#include "app/navigation/VTNavigationServices.h"
#include "app/navigation/tests/NavigationTestSupport.h"
#include "app/settings/VTSettingsHelpButtonView.h"
#include "app/preview/AppServices.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "tests/support/TimeBounds.h"

using testsupport::waitUntil;

using navtest::evaluate;

namespace {

using platform::defaults;


// Call this directly after opening a page, before the event loop runs, because the spy sees only
// signals sent from now on. The result is false both when the time runs out and when the first
// pageLoaded reports a failure.
bool waitForLoad(VTHelpController* help) {
    QSignalSpy spy(help, &VTHelpController::pageLoaded);
    return spy.wait(testsupport::kEndsWithinMillis) && spy.first().first().toBool();
}

}  // namespace

// A colon suffix takes the place of the anchor before it: shortcuts#setting-up:12 ends at #12. An
// @ suffix keeps the anchor and adds a scroll offset, but only if digits alone follow; page@12x
// therefore stays a page name as a whole. Without a page the index is used.
TEST(HelpController, AddressesSplitIntoPageAnchorAndScroll) {
    struct Case {
        const char* address;
        const char* page;
        const char* anchor;
        int scroll;
    } cases[] = {
        {"shortcuts#setting-up:12", "shortcuts", "#12", 0},
        {"shortcuts#setting-up@240", "shortcuts", "#setting-up", 240},
        {"@240", "index", "", 240},
        {"", "index", "", 0},
        {"Exporting:printpdf", "Exporting", "#printpdf", 0},
        {"#top", "index", "#top", 0},
        {"page@12x", "page@12x", "", 0},
    };
    for (const Case& c : cases) {
        const VTHelpAddress a = VTHelpController::parseHelpAddress(QString::fromUtf8(c.address));
        EXPECT_EQ(a.page, QString::fromUtf8(c.page)) << c.address;
        EXPECT_EQ(a.anchor, QString::fromUtf8(c.anchor)) << c.address;
        EXPECT_EQ(a.scrollOffset, c.scroll) << c.address;
    }
    // A leading underscore, an NS prefix, a colon or an empty text, as in these samples, leads to
    // the index. The underscore inside Markdown_Dingus does no harm.
    for (const char* id : {"_NSMenuItem", "NSHelp", "a:b", ""})
        EXPECT_EQ(VTHelpController::pageForIdentifier(QString::fromUtf8(id)), QStringLiteral("index")) << id;
    EXPECT_EQ(VTHelpController::pageForIdentifier(QStringLiteral("Markdown_Dingus")), QStringLiteral("Markdown_Dingus"));
}

TEST(HelpController, PageNamesStayInsideTheBook) {
    // An empty path is the one sign of refusal, both for names that are not allowed and for a
    // well-formed name such as missing_page that has no file.
    EXPECT_FALSE(VTHelpController::helpHTMLPathForPage(QStringLiteral("shortcuts")).isEmpty());
    for (const char* bad : {"../x", "..", "a/../../etc/passwd", "/etc/passwd", "de/../../x", "x y", "", "missing_page"})
        EXPECT_TRUE(VTHelpController::helpHTMLPathForPage(QString::fromUtf8(bad)).isEmpty()) << bad;
    const QString book = VTHelpController::vantryHelpBookDirectoryPath();
    EXPECT_TRUE(VTHelpController::isFileURLInVantryHelpBook(QUrl::fromLocalFile(book + QStringLiteral("/index.html"))));
    // This path starts with the book's directory as text, so the check has to resolve the ..
    // before comparing.
    EXPECT_FALSE(VTHelpController::isFileURLInVantryHelpBook(QUrl::fromLocalFile(book + QStringLiteral("/../KBShortcuts.html"))));
    // A sibling folder whose name merely begins like the book's: comparing prefixes without the
    // separator after the folder name would accept it.
    EXPECT_FALSE(VTHelpController::isFileURLInVantryHelpBook(QUrl::fromLocalFile(book + QStringLiteral(" copy/index.html"))));
    EXPECT_FALSE(VTHelpController::isFileURLInVantryHelpBook(QUrl(QStringLiteral("https://example.com/index.html"))));
    VTHelpController* help = VTHelpController::sharedHelpController();
    // A refused page gives false, yet page() afterwards returns the name that was asked for.
    EXPECT_FALSE(help->openHelpToPage(QStringLiteral("../x")));
    EXPECT_EQ(help->page(), QStringLiteral("../x"));
}

TEST(HelpController, GermanComesFromTheSettingOrTheSystemAndFallsBackToEnglish) {
    // The code must be de alone or de followed by a separator, in either case of letters. That is
    // why den fails although it begins with de, and en-DE fails because only its region is German.
    for (const char* code : {"de", "de-AT", "de_CH", "DE"}) EXPECT_TRUE(VTHelpController::helpLanguageIsGerman(QString::fromUtf8(code)));
    for (const char* code : {"d", "den", "en-DE", ""}) EXPECT_FALSE(VTHelpController::helpLanguageIsGerman(QString::fromUtf8(code)));
    // The default locale belongs to the whole process, so the test ends by setting it to en_US.
    QLocale::setDefault(QLocale(QStringLiteral("de_AT")));
    EXPECT_EQ(VTHelpController::resolvedHelpLocale(), QStringLiteral("de"));
    EXPECT_TRUE(VTHelpController::helpHTMLPathForPage(QStringLiteral("index")).endsWith(QStringLiteral("/de/index.html")));
    // The language is chosen page by page: index exists in German, while shortcuts falls back to
    // the English page under the same locale.
    EXPECT_FALSE(VTHelpController::helpHTMLPathForPage(QStringLiteral("shortcuts")).contains(QStringLiteral("/de/")));
    // A supported setting wins over the system's language.
    defaults().setObject(QStringLiteral("en"), QStringLiteral("VTHelpLocale"));
    EXPECT_EQ(VTHelpController::resolvedHelpLocale(), QStringLiteral("en"));
    // An unsupported setting counts as none, so the Austrian system locale decides again and gives
    // de.
    defaults().setObject(QStringLiteral("fr"), QStringLiteral("VTHelpLocale"));
    EXPECT_EQ(VTHelpController::resolvedHelpLocale(), QStringLiteral("de"));
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
}

TEST(HelpController, PlacesItselfBesideTheAskingWindow) {
    // The first case in numbers: the asking window ends at 100 + 800 = 900, plus the gap of 10
    // gives 910, and 910 + 1000 still fits into 2560.
    const QRect screen(0, 0, 2560, 1400);
    const QRect help(50, 50, 1000, 838);
    // Room on the right: 10 points to the right of it, top edges aligned.
    EXPECT_EQ(VTHelpController::placedFrame(help, QRect(100, 100, 800, 600), screen), QRect(910, 100, 1000, 838));
    // At the right edge, centre right of the screen's centre: to its left, not beyond the edge.
    EXPECT_EQ(VTHelpController::placedFrame(help, QRect(1700, 100, 800, 600), screen), QRect(690, 100, 1000, 838));
    // The right side is full and the asking window's centre, 1550, lies beyond the screen's, 1280,
    // so the left is tried: 600 - 10 - 1000 = -410, which is raised to the screen's edge at 0.
    EXPECT_EQ(VTHelpController::placedFrame(help, QRect(600, 100, 1900, 600), screen), QRect(0, 100, 1000, 838));
    // Centre left of the screen's centre and no room: against the screen's right edge.
    EXPECT_EQ(VTHelpController::placedFrame(help, QRect(0, 100, 2000, 600), screen), QRect(1560, 100, 1000, 838));
    // Too low: lifted to 10 points above the bottom; too wide: narrowed to 1000.
    EXPECT_EQ(VTHelpController::placedFrame(help, QRect(100, 900, 800, 400), screen).y(), 1400 - 10 - 838);
    // The width limit holds even where the screen would have room for all 1400.
    EXPECT_EQ(VTHelpController::placedFrame(QRect(0, 0, 1400, 500), QRect(100, 100, 300, 300), screen).width(), 1000);
    // Asked from its own frame, the help window stays where it is instead of moving beside itself.
    EXPECT_EQ(VTHelpController::placedFrame(help, help, screen), help);
}

TEST(HelpController, BookmarksAreUniqueByTitleNewestFirstAndAtMostTwenty) {
    VTHelpController* help = VTHelpController::sharedHelpController();
    help->window();
    // One more than the limit: adding Page 20 pushes out Page 0 and leaves Page 20 down to Page 1.
    for (int i = 0; i < 21; ++i)
        help->addBookmark({{"title", QStringLiteral("Page %1").arg(i)}, {"path", QStringLiteral("index@%1").arg(i)}});
    // The title already exists, so the old entry goes and the new one moves to the front with its
    // new path. The number stays at 20, and Page 20 drops to second place.
    help->newBookmark(QStringLiteral("{\"title\": \"Page 5\", \"path\": \"shortcuts\"}"));
    // The text comes as JSON and must be an object. An array and plain text are ignored, so the
    // checks below see no trace of either.
    help->newBookmark(QStringLiteral("[1, 2]"));
    help->newBookmark(QStringLiteral("not json"));
    const QVariantList stored = defaults().arrayForKey(QStringLiteral("helpBookmarks"));
    ASSERT_EQ(stored.size(), 20);
    EXPECT_EQ(stored.first().toMap().value("path").toString(), QStringLiteral("shortcuts"));
    EXPECT_EQ(stored.at(1).toMap().value("title").toString(), QStringLiteral("Page 20"));
    int fives = 0;
    for (const QVariant& v : stored) fives += v.toMap().value("title") == QStringLiteral("Page 5");
    EXPECT_EQ(fives, 1);
    // The menu: three items ahead of the bookmarks, two after; Ctrl+0 on the newest.
    const QList<QAction*> items = help->bookmarkMenu()->actions();
    // 3 + 20 + 2 items, with the bookmarks at positions 3 to 22.
    ASSERT_EQ(items.size(), 25);
    EXPECT_EQ(items.at(3)->text(), QStringLiteral("Page 5"));
    EXPECT_EQ(items.at(3)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    // The digits 1 to 9 count from the oldest bookmark upwards: position 22 has Ctrl+1, position
    // 14 has Ctrl+9, and position 13 gets none. Only Ctrl+0 belongs to the newest.
    EXPECT_EQ(items.at(22)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(items.at(14)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_9));
    EXPECT_TRUE(items.at(13)->shortcut().isEmpty());
    help->clearBookmarks();
    EXPECT_TRUE(defaults().arrayForKey(QStringLiteral("helpBookmarks")).isEmpty());
    // Without bookmarks just the five fixed items remain.
    EXPECT_EQ(help->bookmarkMenu()->actions().size(), 5);
}

TEST(HelpController, OpensPagesAtTheirAnchorAndScrollOffsetInARealWebView) {
    VTHelpController* help = VTHelpController::sharedHelpController();
    QList<QUrl> external;
    // Takes the place of the system browser, so that a link to the web is recorded here instead of
    // leaving the test.
    help->setExternalOpener([&](const QUrl& url) {
        external << url;
        return true;
    });
    ASSERT_TRUE(help->openHelpToPage(QStringLiteral("shortcuts#setting-up:12")));
    ASSERT_TRUE(waitForLoad(help));
    EXPECT_EQ(help->page(), QStringLiteral("shortcuts"));
    // The fragment is 12 and not setting-up, as the split of the address demands.
    EXPECT_EQ(help->helpView()->url().fragment(), QStringLiteral("12"));
    EXPECT_TRUE(help->helpView()->url().toLocalFile().endsWith(QStringLiteral("Vantry Help.help/shortcuts.html")));
    // The page names itself through the bridge.
    EXPECT_TRUE(waitUntil([&] { return help->windowTitle() == QStringLiteral("Vantry Help \u2014 Keyboard Shortcuts"); }));
    navtest::expectScreenshot(help->window(), {QStringLiteral("Vantry Help"), QStringLiteral("Search Help"),
                                               QStringLiteral("Find in Page"), QStringLiteral("Help page")});

    // The same page with another address still raises pageLoaded, on which waitForLoad depends.
    ASSERT_TRUE(help->openHelpToPage(QStringLiteral("shortcuts#setting-up@240")));
    ASSERT_TRUE(waitForLoad(help));
    EXPECT_TRUE(waitUntil([&] { return help->helpView()->url().fragment() == u"setting-up"; }));
    // The offset alone, in a window small enough to scroll.
    help->window()->resize(1000, 220);
    ASSERT_TRUE(help->openHelpToPage(QStringLiteral("shortcuts@240")));
    ASSERT_TRUE(waitForLoad(help));
    EXPECT_TRUE(help->helpView()->url().fragment().isEmpty());
    // The page cannot scroll beyond its height minus the window's. With a page 400 high in a view
    // of 220 the limit is 180, so 180 and not 240 would be right. Requiring more than 0 rules out
    // a page that did not move, and 2 pixels are left for rounding.
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(help->helpView(), QStringLiteral(
                   "window.scrollY > 0 && Math.abs(window.scrollY - Math.min(240, "
                   "document.documentElement.scrollHeight - window.innerHeight)) < 2")).toBool();
    }));

    // A link to the web goes to the browser and the page stays.
    evaluate(help->helpView(), QStringLiteral("var a=document.createElement('a');a.href='https://example.com/x';"
                                              "document.body.appendChild(a);a.click();"));
    // The click is handled in the web view's own time, so the address is awaited rather than read
    // at once.
    ASSERT_TRUE(waitUntil([&] { return !external.isEmpty(); }));
    EXPECT_EQ(external.first(), QUrl(QStringLiteral("https://example.com/x")));
    EXPECT_TRUE(help->helpView()->url().toLocalFile().endsWith(QStringLiteral("/shortcuts.html")));

    // The search shows results in the page, its titles escaped.
    help->searchField()->setText(QStringLiteral("shortcuts"));
    // The script is recorded as soon as the text changes, but the list it builds appears later,
    // hence the wait that follows.
    EXPECT_TRUE(help->lastPageScript().startsWith(QStringLiteral("VantryHelp.search.display(\"")));
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(help->helpView(), QStringLiteral("document.querySelectorAll('#vh-searchresults li').length")).toInt() > 0;
    }));
    // Spaces alone are no query: the results are cleared instead of an empty list being displayed.
    help->searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(help->lastPageScript(), QStringLiteral("VantryHelp.search.clear()"));
}

TEST(HelpController, TheBooksOwnLinksOpenInTheWindowAndTheMathPageShowsItsDelimiters) {
    VTHelpController* help = VTHelpController::sharedHelpController();
    QList<QUrl> external;
    help->setExternalOpener([&](const QUrl& url) {
        external << url;
        return true;
    });
    ASSERT_TRUE(help->openHelpToPage(QStringLiteral("index")));
    ASSERT_TRUE(waitForLoad(help));
    // The index's own link to the math page, clicked: the page opens here, nothing is asked.
    evaluate(help->helpView(), QStringLiteral("document.querySelector('a[href=\"MathJax.html\"]').click()"));
    // The address changes before the content is ready, so the text of the code elements gets a
    // wait of its own further down.
    ASSERT_TRUE(waitUntil([&] { return help->helpView()->url().toLocalFile().endsWith(QStringLiteral("/MathJax.html")); }));
    EXPECT_TRUE(external.isEmpty());
    // Joins the texts of all code elements with spaces, which is why the check on the beginning
    // expects $...$ with a space after it.
    const QString code = QStringLiteral("Array.prototype.map.call(document.querySelectorAll('code'),"
                                        "function(c){return c.textContent;}).join(' ')");
    ASSERT_TRUE(waitUntil([&] { return evaluate(help->helpView(), code).toString().contains(QStringLiteral("$$...$$")); }));
    const QString shown = evaluate(help->helpView(), code).toString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("$...$ "))) << shown.toStdString();
    // The four backslashes in the source stand for two in the string, so the page has to show two
    // before each parenthesis.
    EXPECT_TRUE(shown.contains(QStringLiteral("\\\\(...\\\\)"))) << shown.toStdString();
}

TEST(HelpController, ChangingTheLanguageReopensThePageInGerman) {
    VTHelpController* help = VTHelpController::sharedHelpController();
    ASSERT_TRUE(help->openHelpToPage(QStringLiteral("index")));
    ASSERT_TRUE(waitForLoad(help));
    help->setHelpLocale(QStringLiteral("fr"));  // ignored
    // Nothing was stored for fr. The check also needs the key to be unset when the test starts.
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("VTHelpLocale")).isValid());
    help->setHelpLocale(QStringLiteral("de"));
    // Changing the language loads the current page again by itself, without another call to open
    // it.
    ASSERT_TRUE(waitForLoad(help));
    EXPECT_TRUE(help->helpView()->url().toLocalFile().endsWith(QStringLiteral("/de/index.html")));
    // The search index changes together with the language. The assertion guards the call to
    // first() below.
    ASSERT_FALSE(help->searchData().isEmpty());  // the German index
    EXPECT_EQ(help->searchData().first().title, QStringLiteral("Vantry-Hilfe"));
    // A title equal to the window's own name is not appended to it, whereas Keyboard Shortcuts was
    // added after a dash.
    help->setHelpTitle(QStringLiteral("Vantry Help"));
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Vantry Help"));
}

TEST(HelpButton, SizesImagesAndAddressesFollowTheFrame) {
    struct Case {
        int height;
        int side;
        const char* image;
    } cases[] = {{16, 10, "HelpButton"}, {21, 30, "HelpButtonLarge"}, {20, 20, ""}, {40, 30, "HelpButtonLarge"}};
    // The button picks its own side from the height it is given: 16 shrinks to 10, 20 stays as it
    // is and has no image, and from 21 on it is 30 with the large image, even at 40.
    for (const Case& c : cases) {
        VTHelpButton b(QRect(5, 5, c.height, c.height));
        EXPECT_EQ(b.size(), QSize(c.side, c.side)) << c.height;
        EXPECT_EQ(b.imageName(), QString::fromUtf8(c.image)) << c.height;
        EXPECT_DOUBLE_EQ(b.restingOpacity(), 0.5);
    }
    QWidget window;
    window.setGeometry(200, 150, 500, 400);
    auto* button = new VTHelpButton(QRect(10, 10, 21, 21), &window);
    // The object name serves as the address as long as no help URL is set; the URL set further
    // down takes precedence over it.
    button->setObjectName(QStringLiteral("Markdown_Dingus"));
    window.show();
    QStringList opened;
    QRect frame;
    VTHelpButton::setOpener([&](const QString& address, const QRect& f) {
        opened << address;
        frame = f;
    });
    QTest::mousePress(button, Qt::LeftButton);  // opens on the press, not the release
    EXPECT_EQ(opened, QStringList{QStringLiteral("Markdown_Dingus")});
    // The opener gets the frame of the window including its decoration, not that of the button,
    // since the help window is placed beside the whole window.
    EXPECT_EQ(frame, window.frameGeometry());
    QTest::mouseRelease(button, Qt::LeftButton);
    button->setHelpURL(QStringLiteral("Exporting#printpdf"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(opened.last(), QStringLiteral("Exporting#printpdf"));
    button->setAllowsMixedState(true);
    // The request for a mixed state is ignored.
    EXPECT_FALSE(button->allowsMixedState());
    // The opener is shared by all buttons and refers to local variables, so it has to be removed
    // before they go out of scope. The next test also relies on the default opener.
    VTHelpButton::setOpener({});
}

TEST(HelpButton, OpensTheSharedHelpBesideItsWindow) {
    QWidget window;
    window.setGeometry(100, 100, 600, 400);
    auto* button = new VTHelpButton(QRect(10, 10, 16, 16), &window);
    // The address can come from the identifier property too. No opener is set here, so the press
    // goes to the shared help controller.
    button->setProperty("identifier", QStringLiteral("Exporting"));
    window.show();
    QTest::mousePress(button, Qt::LeftButton);
    VTHelpController* help = VTHelpController::existingSharedHelpController();
    // This accessor can return null, so the pointer is checked before it is used.
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->page(), QStringLiteral("Exporting"));
    EXPECT_TRUE(help->window()->isVisible());
    QTest::mouseRelease(button, Qt::LeftButton);
}

// The Settings window's help buttons open the help window at their target on the press.
TEST(HelpController, SettingsHelpButtonsOpenTheHelpWindow) {
    // Declared before the window, so the services outlive the view and its button. They are
    // installed before the view exists.
    AppServices services;
    VTInstallNavigationServices(services);
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto* view = new VTSettingsHelpButtonView(QStringLiteral("shortcuts"), &window);
    window.show();
    // The press alone has to start the load; the release comes only after the page has arrived.
    QTest::mousePress(view->button(), Qt::LeftButton);
    VTHelpController* help = VTHelpController::sharedHelpController();
    ASSERT_TRUE(waitForLoad(help));
    EXPECT_EQ(help->page(), QStringLiteral("shortcuts"));
    QTest::mouseRelease(view->button(), Qt::LeftButton);
}
