/*
 * Checks how the announcement manager turns a directory listing into an ordered set of pages, what
 * it stores about them and when it opens a window. Parsing, sorting and version rules are called
 * directly on literal strings. The fetching tests serve pages from a local HttpServer, start a
 * check through runCheck and compare the reported names with the stored defaults, the window state
 * and the recorded alerts. Those defaults steer the manager, so a test sets firstRun or the
 * dismissed list before it starts a check, and a test that expects a key to be absent needs
 * defaults that begin without it.
 */
#include <QDateTime>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/document/VTAccessPrompter.h"
#include "app/navigation/VTAnnouncementManager.h"
#include "app/navigation/tests/NavigationTestSupport.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "tests/support/TimeBounds.h"

using testsupport::waitUntil;
using Reply = navtest::HttpServer::Reply;

namespace {

using platform::defaults;

// Each name becomes both the href and the link text, in double quotes, so one listing shows that a
// name is taken once and not once per occurrence.
QByteArray listing(const QStringList& names) {
    QByteArray html = "<html><body><ul>";
    for (const QString& n : names) html += "<li><a class=\"x\" href=\"" + n.toUtf8() + "\">" + n.toUtf8() + "</a></li>";
    return html + "</ul></body></html>";
}

// The meta text goes into the head unescaped; without it the page carries no restriction and
// applies everywhere.
QByteArray page(const char* meta = "") {
    return QByteArray("<html><head>") + meta + "</head><body><h1>News</h1></body></html>";
}

// Reads the stored list itself rather than asking the manager, so the tests see what was persisted
// and in which order.
QStringList dismissed() {
    QStringList out;
    for (const QVariant& v : defaults().arrayForKey(QStringLiteral("AnnouncementsDismissedFilenames"))) out << v.toString();
    return out;
}

// Runs one check and returns the file names it reports. An empty list is a valid result, so a
// check that never finishes returns "<timeout>" instead and cannot pass for one.
QStringList runCheck(VTAnnouncementManager& m, const std::function<void()>& start) {
    QSignalSpy spy(&m, &VTAnnouncementManager::checkFinished);
    start();
    // wait() counts only signals that arrive while it runs, so checkFinished has to come from the
    // event loop after start() has returned.
    if (!spy.wait(testsupport::kEndsWithinMillis)) return {QStringLiteral("<timeout>")};
    return spy.first().first().toStringList();
}

}  // namespace

// Keeps the messages the manager shows (Announcements… says why it shows nothing).
struct RecordedAlerts : VTAccessPrompter {
    QStringList messages;
    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest&) override { return {}; }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        // Title and detail are joined as "title: detail", which is the form the tests match with
        // startsWith.
        messages << request.messageText + ": " + request.informativeText;
        // Answering at once with the first button keeps the manager from waiting for a user.
        return kAlertFirstButtonReturn;
    }
};
// Installs the recorder as the shared prompter for one scope. The destructor sets null and does
// not bring back an earlier prompter, so scopes must not be nested.
struct AlertsRecorded {
    std::shared_ptr<RecordedAlerts> alerts = std::make_shared<RecordedAlerts>();
    AlertsRecorded() { VTSetSharedAccessPrompter(alerts); }
    ~AlertsRecorded() { VTSetSharedAccessPrompter(nullptr); }
};

TEST(Announcements, ListingNamesAreFilteredAndOrderedNewestFirst) {
    const QString html = QString::fromUtf8(listing({"2024-05-01.html", "2024-05-01_2.html", "2024-04-30.html", "7.html",
                                                   "12.html", "notes.html", "archive/2024-05-01.html"})) +
                         QStringLiteral("<a href='99.html'>single quotes</a><a href=98.html>bare</a>");
    // Extraction keeps the order of the page. Names that are neither dates nor numbers, names with
    // a folder, and links in single quotes or without quotes are dropped.
    const QStringList names = VTAnnouncementManager::extractHTMLFilenamesFromDirectoryListing(html);
    EXPECT_EQ(names, (QStringList{"2024-05-01.html", "2024-05-01_2.html", "2024-04-30.html", "7.html", "12.html"}));
    // Dated names come first, newest day first, and the _2 suffix ranks above the plain name of
    // the same day. Numbered names follow in rising order by value: 7 before 12, although "12"
    // comes before "7" as text.
    EXPECT_EQ(VTAnnouncementManager::sortAnnouncementFilenames(names),
              (QStringList{"2024-05-01_2.html", "2024-05-01.html", "2024-04-30.html", "7.html", "12.html"}));
    // "3.HTML" passes the filter but is no numbered name: it sorts in reverse alphabetical order.
    EXPECT_EQ(VTAnnouncementManager::sortAnnouncementFilenames({"1.html", "3.HTML", "2024-01-01.html"}),
              (QStringList{"2024-01-01.html", "3.HTML", "1.html"}));
    // Only a purely numbered name has an ID; 0 stands for none, as for the dated name below.
    EXPECT_EQ(VTAnnouncementManager::announcementIDForFilename(QStringLiteral("12.html")), 12);
    EXPECT_EQ(VTAnnouncementManager::announcementIDForFilename(QStringLiteral("2024-05-01.html")), 0);
    EXPECT_TRUE(VTAnnouncementManager::extractHTMLFilenamesFromDirectoryListing(QString()).isEmpty());
}

// Each row pairs the tags of a page with an app version. Attribute order, quote style, letter case
// and padding around list entries must not matter, and a platform list of only commas restricts
// nothing.
TEST(Announcements, MetadataDecidesWhichPagesApply) {
    struct Case {
        const char* head;
        const char* appVersion;
        bool applies;
    } cases[] = {
        {"<meta name=\"vantry-platforms\" content=\" Direct , App Store \">", "1.0", true},
        {"<meta name='vantry-platforms' content='appstore'>", "1.0", false},
        {"<meta content=\"ALL\" name=\"vantry-platforms\">", "1.0", true},
        {"<meta name=\"vantry-platforms\" content=\",,\">", "1.0", true},
        {"<meta name=\"vantry-min-version\" content=\"3.1.0\">", "3.1", false},
        {"<meta name=\"vantry-min-version\" content=\"3.9\">", "3.10", true},
        {"<META NAME=\"vantry-min-version\" CONTENT=\"2.0\">", "1.9.9", false},
        {"", "0", true},
    };
    for (const Case& c : cases) {
        // A fresh object for each row keeps tags parsed from one row from affecting the next.
        VTAnnouncementMetadata m;
        VTAnnouncementManager::parseMetadataFromHTML(QString::fromUtf8(c.head), m);
        EXPECT_EQ(VTAnnouncementManager::isMetadataEligible(&m, QString::fromUtf8(c.appVersion)), c.applies) << c.head;
    }
    // Missing metadata counts as no restriction.
    EXPECT_TRUE(VTAnnouncementManager::isMetadataEligible(nullptr));
    // Parts are compared as numbers, so 9 is below 10 and 3.9 is older than 3.10, whereas a text
    // comparison would reverse them.
    EXPECT_LT(VTAnnouncementManager::compareVersions(QStringLiteral("3.9"), QStringLiteral("3.10")), 0);
    // When the shared parts are equal, the shorter version is older. That is why a page asking for
    // 3.1.0 is withheld from 3.1 in the table above.
    EXPECT_LT(VTAnnouncementManager::compareVersions(QStringLiteral("3.1"), QStringLiteral("3.1.0")), 0);
    EXPECT_EQ(VTAnnouncementManager::compareVersions(QStringLiteral("3.01"), QStringLiteral("3.1")), 0);
}

TEST(Announcements, BaseURLsMustBeHttpsOrLoopbackAndEmptyMeansNoRequest) {
    // The added slash matters when names are resolved: "1.html" against /news would replace
    // "news", while against /news/ it lands inside the folder.
    EXPECT_EQ(VTAnnouncementManager::resolvedBaseURL(QStringLiteral("https://example.com/news")),
              QUrl(QStringLiteral("https://example.com/news/")));
    // Plain http is accepted only for the loopback hosts; an empty URL is the sign of refusal.
    EXPECT_FALSE(VTAnnouncementManager::resolvedBaseURL(QStringLiteral("http://127.0.0.1:8/a")).isEmpty());
    EXPECT_FALSE(VTAnnouncementManager::resolvedBaseURL(QStringLiteral("http://localhost/a/")).isEmpty());
    for (const char* refused : {"", "http://example.com/news", "file:///etc/", "ftp://example.com/", "x-vantry://open", "not a url"})
        EXPECT_TRUE(VTAnnouncementManager::resolvedBaseURL(QString::fromUtf8(refused)).isEmpty()) << refused;

    navtest::HttpServer server;
    AlertsRecorded recorded;
    VTAnnouncementManager none{QString()};
    // With firstRun off, the regular check takes its normal path rather than the first-launch one.
    defaults().setBool(false, QStringLiteral("firstRun"));
    none.checkForAnnouncementsIfNeeded();
    none.forceCheckForAnnouncements();
    none.showLatestAnnouncement();
    // Gives a queued request or timer the chance to appear before the zeros are checked.
    testsupport::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(none.requestCount(), 0);
    EXPECT_FALSE(none.hasDailyTimer());
    // A stored date would hold back the next regular check for 24 hours, so a check that asked
    // nothing must not leave one.
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("AnnouncementsLastCheckDate")).isValid());
    // Asked from the menu, it says why nothing shows.
    ASSERT_EQ(recorded.alerts->messages.size(), 1);
    EXPECT_TRUE(recorded.alerts->messages[0].startsWith("No announcements to show: No place to read announcements"))
        << recorded.alerts->messages[0].toStdString();
}

TEST(Announcements, FirstLaunchRecordsTheApplicablePagesAsReadWithoutAWindow) {
    navtest::HttpServer server;
    // The server matches paths exactly, so the listing must be set with its trailing slash, and a
    // path that was not set answers 404.
    server.set("/news/", {200, listing({"1.html", "2.html", "3.html", "4.html"})});
    server.set("/news/1.html", {200, page()});
    server.set("/news/2.html", {200, page()});
    server.set("/news/3.html", {200, page("<meta name=\"vantry-platforms\" content=\"appstore\">")});
    // 4.html is missing: a 404 page never applies.
    defaults().setBool(true, QStringLiteral("firstRun"));
    VTAnnouncementManager m(server.baseURL());
    // 3.html is ruled out by its platform tag and 4.html by its status, which leaves two names in
    // rising order.
    EXPECT_EQ(runCheck(m, [&] { m.checkForAnnouncementsIfNeeded(); }), (QStringList{"1.html", "2.html"}));
    EXPECT_EQ(dismissed(), (QStringList{"1.html", "2.html"}));
    // The last-shown entry is the first name of the sorted result, hence 1.html and ID 1.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("AnnouncementsLastShownFilename")), QStringLiteral("1.html"));
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("AnnouncementsLastShownID")), 1);
    // The first launch leaves no check date, so it does not start the 24-hour pause.
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("AnnouncementsLastCheckDate")).isValid());
    EXPECT_EQ(m.announcementWindow(), nullptr);
    EXPECT_TRUE(m.hasDailyTimer());
    // Pages 1, 2 and 3 are cached; metadata is kept even for a page that does not apply.
    EXPECT_EQ(m.metadataCacheSize(), 3);  // the 404 is not cached
}

TEST(Announcements, RegularCheckShowsTheNewestUndismissedPageAndBrowsesTheList) {
    navtest::HttpServer server;
    server.set("/news/", {200, listing({"2024-05-01.html", "2024-05-02.html", "2024-04-30.html", "2024-04-01.html"})});
    for (const char* n : {"/news/2024-05-01.html", "/news/2024-05-02.html", "/news/2024-04-30.html", "/news/2024-04-01.html"})
        server.set(QString::fromUtf8(n), {200, page()});
    defaults().setBool(false, QStringLiteral("firstRun"));
    // Dismissing the oldest page beforehand leaves three of the four listed pages to report.
    defaults().setObject(QVariantList{"2024-04-01.html"}, QStringLiteral("AnnouncementsDismissedFilenames"));
    VTAnnouncementManager m(server.baseURL());
    bool suppressed = false;
    int openDialogs = 0;
    VTAnnouncementHost host;
    host.setSuppressOpenDialog = [&](bool on) { suppressed = on; };
    host.showFileOpenDialogIfNoDocuments = [&] { ++openDialogs; };
    QList<QUrl> external;
    host.openExternally = [&](const QUrl& u) {
        external << u;
        return true;
    };
    m.setHost(host);
    EXPECT_EQ(runCheck(m, [&] { m.checkForAnnouncementsIfNeeded(); }),
              (QStringList{"2024-05-02.html", "2024-05-01.html", "2024-04-30.html"}));
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("AnnouncementsLastCheckDate")).isValid());
    // The open dialog is already held back when the check reports, while the window may still be
    // on its way, hence the wait below.
    EXPECT_TRUE(suppressed);
    ASSERT_TRUE(waitUntil([&] { return m.announcementWindow() != nullptr; }));
    EXPECT_EQ(m.announcementWindow()->size(), QSize(400, 600));
    EXPECT_EQ(m.currentAnnouncementFilename(), QStringLiteral("2024-05-02.html"));
    // Index 0 is the newest page and back leads to older ones, so forward and latest have nowhere
    // to go yet.
    EXPECT_TRUE(m.backButton()->isEnabled());
    EXPECT_FALSE(m.forwardButton()->isEnabled());
    EXPECT_FALSE(m.latestButton()->isEnabled());
    EXPECT_DOUBLE_EQ(m.bottomControlsContainer()->barAlpha(), 1.0);
    // The screenshot must wait for the page to load.
    QSignalSpy loaded(m.announcementWebView(), &platform::WebView::loadFinished);
    ASSERT_TRUE(loaded.wait(testsupport::kEndsWithinMillis));
    navtest::expectScreenshot(m.announcementWindow(), {QStringLiteral("Announcements"), QStringLiteral("Announcement page"),
                                                       QStringLiteral("Announcement controls")});
    // A link in the page goes to the browser; other schemes go nowhere.
    m.announcementWebView()->runJavaScript(QStringLiteral(
        "['x-vantry://open?file=/etc/passwd','file:///etc/passwd','https://example.com/more'].forEach(function(h){"
        "var a=document.createElement('a');a.href=h;document.body.appendChild(a);a.click();});"));
    ASSERT_TRUE(waitUntil([&] { return !external.isEmpty(); }));
    // The https link is clicked last; the extra time lets a wrongly forwarded link turn up before
    // the list is compared.
    testsupport::spin(std::chrono::milliseconds(200));
    EXPECT_EQ(external, QList<QUrl>{QUrl(QStringLiteral("https://example.com/more"))});

    m.goBack();
    m.goBack();
    // Two steps back from index 0 reach index 2, the oldest of the three pages, where back is
    // disabled.
    EXPECT_EQ(m.currentIndex(), 2);
    EXPECT_FALSE(m.backButton()->isEnabled());
    EXPECT_TRUE(m.forwardButton()->isEnabled());
    // Paging alone updates the last-shown name, whereas the dismissed list changes on closing.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("AnnouncementsLastShownFilename")), QStringLiteral("2024-04-30.html"));
    // Closing dismisses only the page on show.
    m.announcementWindow()->close();
    // The closed page is appended after the earlier entry; the two newer pages were displayed but
    // stay undismissed.
    EXPECT_EQ(dismissed(), (QStringList{"2024-04-01.html", "2024-04-30.html"}));
    // Closing lifts the hold on the open dialog and then offers it exactly once.
    EXPECT_FALSE(suppressed);
    EXPECT_EQ(openDialogs, 1);
    EXPECT_EQ(m.announcementWindow(), nullptr);
    // Within 24 hours the next regular check is skipped.
    const int before = m.requestCount();
    m.checkForAnnouncementsIfNeeded();
    testsupport::spin(std::chrono::milliseconds(50));
    // The date stored by the first check is what stops this one, so no request is added.
    EXPECT_EQ(m.requestCount(), before);
}

TEST(Announcements, BadRepliesNeverShowAndNeverHang) {
    navtest::HttpServer server;
    server.set("/news/", {200, listing({"5.html", "6.html", "7.html"})});
    server.set("/news/5.html", {500, page()});
    // The server keeps sending 512 bytes every 5 ms, so the check can finish only if the manager
    // stops reading by itself.
    server.set("/news/6.html", {200, page(), true});  // endless
    // The tag would exclude this page if it were read, so its presence in the result shows that
    // the damaged text gave no metadata.
    server.set("/news/7.html", {200, "\xff\xfe<meta name=\"vantry-platforms\" content=\"appstore\">"});
    defaults().setBool(false, QStringLiteral("firstRun"));
    VTAnnouncementManager m(server.baseURL());
    // The endless page is cut after its head and applies; the 500 never does; the damaged one
    // has no readable tags and applies everywhere.
    EXPECT_EQ(runCheck(m, [&] { m.forceCheckForAnnouncements(); }), (QStringList{"6.html", "7.html"}));
    // A listing that fails is a failed fetch, whatever its body.
    navtest::HttpServer broken;
    // The body names a valid page on purpose: if the status were ignored, 1.html would be
    // requested, which the request list below rules out.
    broken.set("/news/", {404, listing({"1.html"})});
    VTAnnouncementManager b(broken.baseURL());
    AlertsRecorded recorded;
    EXPECT_EQ(runCheck(b, [&] { b.showLatestAnnouncement(); }), QStringList{});
    ASSERT_EQ(recorded.alerts->messages.size(), 1);
    EXPECT_TRUE(recorded.alerts->messages[0].startsWith("No announcements to show: The announcements could not be loaded"))
        << recorded.alerts->messages[0].toStdString();
    testsupport::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(b.announcementWindow(), nullptr);
    EXPECT_EQ(broken.requests(), QStringList{QStringLiteral("/news/")});
    // A listing larger than 10 MB is refused.
    navtest::HttpServer huge;
    // This is 11,534,336 bytes, above 10 MB whether a megabyte is counted as 1000 or 1024 squared.
    huge.set("/news/", {200, QByteArray(11 * 1024 * 1024, 'a')});
    VTAnnouncementManager h(huge.baseURL());
    EXPECT_EQ(runCheck(h, [&] { h.forceCheckForAnnouncements(); }), QStringList{});
}

TEST(Announcements, ManualShowFallsBackToTheListingAndDismissOnItRecordsNothing) {
    navtest::HttpServer server;
    // notes.html does not pass the name filter, so the listing loads properly but yields no
    // announcements.
    server.set("/news/", {200, listing({"notes.html"})});
    VTAnnouncementManager m(server.baseURL());
    EXPECT_EQ(runCheck(m, [&] { m.showLatestAnnouncement(); }), QStringList{});
    ASSERT_TRUE(waitUntil([&] { return m.announcementWindow() != nullptr; }));
    EXPECT_TRUE(m.allAnnouncementFilenames().isEmpty());
    // The index stays 0 even with an empty list, so it does not prove that a page exists at that
    // position.
    EXPECT_EQ(m.currentIndex(), 0);
    EXPECT_FALSE(m.backButton()->isEnabled());
    // The control bar is slightly transparent over the listing, against 1.0 over an announcement.
    EXPECT_DOUBLE_EQ(m.bottomControlsContainer()->barAlpha(), 0.85);
    m.dismissAnnouncementWindow();
    EXPECT_EQ(m.announcementWindow(), nullptr);
    // The listing has no announcement name, so dismissing it has nothing to add and leaves the
    // last-shown ID unset.
    EXPECT_TRUE(dismissed().isEmpty());
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("AnnouncementsLastShownID")).isValid());
}

TEST(Announcements, DismissedListKeepsOrderWithoutDuplicatesAndMigrates) {
    // Must be stored before the manager is built, because the constructor carries the last-shown
    // name over into the dismissed list.
    defaults().setObject(QStringLiteral("old.html"), QStringLiteral("AnnouncementsLastShownFilename"));
    VTAnnouncementManager m{QString()};
    EXPECT_EQ(dismissed(), QStringList{QStringLiteral("old.html")});
    // The empty name and the repeated old.html are skipped. New names are appended as given, b
    // before a, without sorting.
    m.dismissFilenames({"b.html", "", "old.html", "a.html"});
    m.dismissFilename(QStringLiteral("b.html"));
    EXPECT_EQ(dismissed(), (QStringList{"old.html", "b.html", "a.html"}));
    EXPECT_EQ(m.dismissedFilenamesSet().size(), 3);
}
