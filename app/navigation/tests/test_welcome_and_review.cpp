/*
 * Drives the welcome window and the review prompt the way a user or the page would and checks what
 * reaches the application. The window tests give a recording host to a controller, let its page
 * load and read the page's state back through scripts, so checks that depend on the page turn the
 * event loop first. The prompt tests set launch days and opened documents in the user defaults and
 * ask the shared coordinator what it makes of them. The star tests need neither and drive the
 * widget directly.
 */
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/navigation/VTReviewPromptCoordinator.h"
#include "app/navigation/VTWelcomeWindowController.h"
#include "app/navigation/tests/NavigationTestSupport.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "tests/support/TimeBounds.h"

using testsupport::waitUntil;

using navtest::evaluate;

namespace {

using platform::defaults;


// Records what the controller asks of the application. The callbacks from make() capture this
// object, so it has to outlive the controller that holds them; the tests declare it first, which
// destroys it last.
struct Host {
    QStringList calls;
    QList<QUrl> urls;
    VTWelcomeHost make() {
        VTWelcomeHost h;
        h.welcomeOverviewWillPresent = [this] { calls << "willPresent"; };
        h.welcomeOverviewDidClose = [this] { calls << "didClose"; };
        // Sets a global that the page reads as its presets. The spaces in this text are gone when
        // a test compares it, because JSON.stringify writes the object out again without them.
        h.quickConfigPresetsInjectionScript = [] {
            return QStringLiteral("window.__quickConfigPresets = {\"code\": [{\"title\": \"MathJax\", \"state\": true}]};");
        };
        h.quickSetup = [this](const QString& key) {
            calls << "quickSetup:" + key;
            // Succeeds for one key and refuses the others, so a test can follow both kinds of
            // answer back to the page.
            return key == u"code" ? QStringLiteral("{\"results\":[{\"title\":\"MathJax\",\"state\":true}],\"success\":true}")
                                  : QStringLiteral("{\"results\":[],\"success\":false}");
        };
        h.openSettings = [this] { calls << "settings"; };
        h.openProcessorSettings = [this] { calls << "processor"; };
        h.openTessary = [this] { calls << "tessary"; };
        h.handleApplicationURL = [this](const QUrl& u) { urls << u; };
        return h;
    }
};

// The room the screen leaves for windows; the test screen is smaller than the overview.
QSize availableSize(const VTWelcomeWindowController& welcome) {
    return welcome.window()->screen()->availableGeometry().size();
}

}  // namespace

TEST(WelcomeWindow, EscapingAndAnswersKeepThePageScriptIntact) {
    // Quote and backslash each gain one backslash: a'b\c becomes a\'b\\c. Escaping the backslash
    // matters as much as the quote, since a trailing one would otherwise swallow the closing quote
    // of the script.
    EXPECT_EQ(VTWelcomeWindowController::escapedJavaScriptString(QStringLiteral("a'b\\c")), QStringLiteral("a\\'b\\\\c"));
    const QString answer = VTWelcomeWindowController::quickSetupAnswerScript(QStringLiteral("id'\\x"), QStringLiteral("{\"success\":true}"));
    EXPECT_EQ(answer, QStringLiteral("window.__overviewResolveCallback(\"id\\'\\\\x\", {\"success\":true});"));
    // An answer that is not a JSON object never reaches the page as script.
    const QString hostile = VTWelcomeWindowController::quickSetupAnswerScript(QStringLiteral("1"), QStringLiteral("1);alert(1"));
    EXPECT_FALSE(hostile.contains(QStringLiteral("alert")));
    // The placeholder occurs twice and both places are filled. The path is escaped for HTML on the
    // way in, so its ampersand and angle brackets show as text instead of opening a tag.
    EXPECT_EQ(VTWelcomeWindowController::cliInstructionsHTML(QStringLiteral("<pre>[[CLIPATH]]</pre> [[CLIPATH]]"),
                                                             QStringLiteral("/opt/a&b/<vantry>")),
              QStringLiteral("<pre>/opt/a&amp;b/&lt;vantry&gt;</pre> /opt/a&amp;b/&lt;vantry&gt;"));
}

TEST(WelcomeWindow, QuickSetupResolvesThePagesPromiseAndLinksGoWhereTheyBelong) {
    Host host;
    VTWelcomeWindowController welcome;
    QSignalSpy loaded(&welcome, &VTWelcomeWindowController::pageLoaded);
    welcome.presentOverview(host.make());
    ASSERT_TRUE(loaded.wait(testsupport::kEndsWithinMillis));
    // Compares the whole list, so a second announcement or an early close would fail here too.
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("willPresent")});
    EXPECT_TRUE(welcome.isVisible());
    // boundedTo takes the smaller value in each direction: on a screen with 800 by 600 free, 679
    // by 768 becomes 679 by 600.
    EXPECT_EQ(welcome.window()->minimumSize(), QSize(679, 768).boundedTo(availableSize(welcome)));
    EXPECT_EQ(evaluate(welcome.webView(), QStringLiteral("JSON.stringify(window.__quickConfigPresets)")).toString(),
              QStringLiteral("{\"code\":[{\"title\":\"MathJax\",\"state\":true}]}"));
    // Asks twice before any answer can arrive, so two promises are pending at once and each must
    // get its own answer. The wait below watches the second one, by which time the first is
    // expected to be there as well.
    evaluate(welcome.webView(), QStringLiteral(
        "window.OVWebview.quickSetup('code').then(function(a){window.__answer=JSON.stringify(a);});"
        "window.OVWebview.quickSetup('nope').then(function(a){window.__nope=JSON.stringify(a);});"));
    ASSERT_TRUE(waitUntil([&] { return evaluate(welcome.webView(), QStringLiteral("window.__nope||''")).toString().size() > 0; }));
    EXPECT_EQ(evaluate(welcome.webView(), QStringLiteral("window.__answer")).toString(),
              QStringLiteral("{\"results\":[{\"title\":\"MathJax\",\"state\":true}],\"success\":true}"));
    EXPECT_EQ(evaluate(welcome.webView(), QStringLiteral("window.__nope")).toString(),
              QStringLiteral("{\"results\":[],\"success\":false}"));
    // A resolved callback has to leave the page's table, or the table would grow with each
    // request.
    EXPECT_EQ(evaluate(welcome.webView(), QStringLiteral("Object.keys(window.__overviewPendingCallbacks).length")).toInt(), 0);
    // The page's buttons.
    evaluate(welcome.webView(), QStringLiteral("OVWebview.openSettings();OVWebview.openProcessorSettings();OVWebview.openTessary();"));
    // The three calls arrive later, through the event loop. Waiting for the last one sent lets the
    // other two be checked without waits of their own.
    ASSERT_TRUE(waitUntil([&] { return host.calls.contains(QStringLiteral("tessary")); }));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("settings")));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("processor")));
    // An "x-vantry" link reaches the URL commands; a web link goes nowhere.
    auto click = [&](const char* href) {
        // The address is pasted between single quotes, so it must not contain one itself.
        evaluate(welcome.webView(), QStringLiteral("var a=document.createElement('a');a.href='%1';"
                                                   "document.body.appendChild(a);a.click();").arg(QLatin1String(href)));
    };
    click("x-vantry://help?page=index");
    ASSERT_TRUE(waitUntil([&] { return !host.urls.isEmpty(); }));
    click("https://example.com/");
    // That nothing happens cannot be waited for, so the event loop gets 300 ms in which a wrongly
    // forwarded link would turn up.
    testsupport::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(host.urls, QList<QUrl>{QUrl(QStringLiteral("x-vantry://help?page=index"))});
    // The view still shows its own file, so the web link did not navigate it away either.
    EXPECT_TRUE(welcome.webView()->url().toLocalFile().endsWith(QStringLiteral("overview_dist/index_new.html")));
    navtest::expectScreenshot(welcome.window(), {QStringLiteral("Vantry Quick Overview"), QStringLiteral("Vantry overview content"),
                                                 QStringLiteral("Close overview"), QStringLiteral("Show Quick Overview when Vantry launches")});
    // The page's close message closes the window and tells the application.
    evaluate(welcome.webView(), QStringLiteral("OVWebview.closeOverview();"));
    ASSERT_TRUE(waitUntil([&] { return !welcome.isVisible(); }));
    EXPECT_EQ(host.calls.last(), QStringLiteral("didClose"));
    EXPECT_FALSE(welcome.hasHost());
}

TEST(WelcomeWindow, QuickConfigRunsAfterTheLoadOrAtOnceWhenShown) {
    Host host;
    VTWelcomeWindowController welcome;
    QSignalSpy scripts(&welcome, &VTWelcomeWindowController::scriptRan);
    welcome.presentOverviewQuickConfig(host.make());
    EXPECT_TRUE(welcome.pendingQuickConfig());
    // Counts the runs of exactly this script; the signal carries the script's text as its first
    // argument, and other scripts also land in the spy.
    auto configRuns = [&] {
        int n = 0;
        for (const QList<QVariant>& s : scripts) n += s.first().toString() == u"Vantry.overview.config()";
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return configRuns() == 1; }, testsupport::kEndsWithin));
    EXPECT_FALSE(welcome.pendingQuickConfig());
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(welcome.webView(), QStringLiteral("document.getElementById('quick-config').className")).toString() == u"open";
    }));
    welcome.presentOverviewQuickConfig(host.make());
    // Checked without turning the event loop: on a loaded page the second request has to run its
    // script inside the call itself.
    EXPECT_EQ(configRuns(), 2);
}

TEST(WelcomeWindow, QuickSetupFitsTheScreenWithItsCloseButtonReachableAndOneHeading) {
    const QString frameKey = QString::fromLatin1(VTWelcomeWindowController::kFrameKey);
    // No frame saved, and a saved frame larger than any screen.
    for (const QString& saved : {QString(), QStringLiteral("-400 -300 3000 2400")}) {
        SCOPED_TRACE(saved.toStdString());
        // The two passes need opposite starting states. A key left from the first pass or an
        // earlier run would hide the case without a saved frame.
        if (saved.isEmpty()) defaults().removeObjectForKey(frameKey);
        else defaults().setObject(saved, frameKey);
        Host host;
        VTWelcomeWindowController welcome;
        welcome.presentOverviewQuickConfig(host.make());
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(welcome.webView(), QStringLiteral("document.getElementById('quick-config').className")).toString() == u"open";
        }, testsupport::kEndsWithin));
        const QRect area = welcome.window()->screen()->availableGeometry();
        // Makes sure the saved frame of 3000 by 2400 really is too tall for this screen; on a
        // taller one the check below would prove little.
        ASSERT_LT(area.height(), 1000);
        EXPECT_TRUE(area.contains(welcome.window()->frameGeometry())) << welcome.window()->frameGeometry().y();
        QPushButton* close = welcome.closeButton();
        ASSERT_TRUE(close->isVisible());
        // The free area is in global coordinates, so the button's corner is mapped to them before
        // the comparison.
        EXPECT_TRUE(area.contains(QRect(close->mapToGlobal(QPoint(0, 0)), close->size())));
        // The heading is shown once, the presets under it.
        EXPECT_EQ(evaluate(welcome.webView(), QStringLiteral(
                      "Array.prototype.filter.call(document.querySelectorAll('h1,h2,h3,h4'),"
                      "function(h){return /quick setup/i.test(h.textContent);}).length")).toInt(), 1);
        EXPECT_EQ(evaluate(welcome.webView(), QStringLiteral("document.querySelectorAll('#presets button').length")).toInt(), 3);
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !welcome.isVisible(); }));
    }
    // Leaves no frame behind for whatever opens the window next.
    defaults().removeObjectForKey(frameKey);
}

TEST(WelcomeWindow, CommandLineModeIsFixedInSizeAndTheOverviewRestoresItself) {
    Host host;
    VTWelcomeWindowController welcome;
    QSignalSpy loaded(&welcome, &VTWelcomeWindowController::pageLoaded);
    welcome.presentCLIInstructions(host.make());
    ASSERT_TRUE(loaded.wait(testsupport::kEndsWithinMillis));
    EXPECT_TRUE(welcome.isCLIInstructionsMode());
    EXPECT_EQ(welcome.window()->minimumSize(), QSize(560, 680).boundedTo(availableSize(welcome)));
    // Only the minimum gives way to a small screen; the maximum stays at 560 by 680.
    EXPECT_EQ(welcome.window()->maximumSize(), QSize(560, 680));
    EXPECT_FALSE(welcome.showOnLaunchCheckbox()->isVisible());
    EXPECT_TRUE(welcome.closeButton()->isVisible());
    EXPECT_FALSE(evaluate(welcome.webView(), QStringLiteral("document.body.innerHTML")).toString().contains(QStringLiteral("[[CLIPATH]]")));
    EXPECT_TRUE(host.calls.isEmpty());  // the command-line mode does not hold back the open dialog
    // Uses the same controller again, so the limits and the hidden checkbox of the command-line
    // mode have to be undone.
    welcome.presentOverview(host.make());
    EXPECT_FALSE(welcome.isCLIInstructionsMode());
    EXPECT_EQ(welcome.window()->minimumSize(), QSize(679, 768).boundedTo(availableSize(welcome)));
    EXPECT_TRUE(welcome.showOnLaunchCheckbox()->isVisible());
    // A checkbox signals only a change. Ticking it first makes the second call a change whatever
    // the initial state was.
    welcome.showOnLaunchCheckbox()->setChecked(true);
    welcome.showOnLaunchCheckbox()->setChecked(false);
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("showQuickOverviewOnLaunch")));
    // A missing key also reads as false, so this tells a stored false from nothing stored.
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("showQuickOverviewOnLaunch")).isValid());
}

TEST(ReviewPrompt, StaysInertAndCountsEngagementAsGiven) {
    VTReviewPromptCoordinator& c = VTReviewPromptCoordinator::sharedCoordinator();
    // Without a window nothing is counted, which the missing key below shows.
    c.recordDocumentOpenedAndEvaluateFromWindow(nullptr);
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("VTReviewPromptDocumentsOpened")).isValid());
    // Three launch days and five documents are needed together: 50 documents do not make up for a
    // missing day, nor nine days for a missing document.
    struct Case {
        int days;
        int docs;
        bool met;
    } cases[] = {{3, 5, true}, {2, 50, false}, {9, 4, false}, {0, 0, false}};
    for (const Case& k : cases) {
        QVariantList days;
        for (int i = 0; i < k.days; ++i) days << QStringLiteral("day%1").arg(i);
        defaults().setObject(days, QStringLiteral("VTReviewPromptLaunchDays"));
        defaults().setInteger(k.docs, QStringLiteral("VTReviewPromptDocumentsOpened"));
        EXPECT_EQ(c.hasMetEngagementThresholds(), k.met) << k.days << " " << k.docs;
    }
    // The last case above left both counts at zero, so the thresholds are met again before the
    // prompt is tried.
    defaults().setObject(QVariantList{1, 2, 3}, QStringLiteral("VTReviewPromptLaunchDays"));
    defaults().setInteger(5, QStringLiteral("VTReviewPromptDocumentsOpened"));
    QWidget window;
    window.show();
    // A test process need not be the active application, so the check is replaced by one that
    // agrees.
    c.setApplicationActiveCheck([] { return true; });
    // The same call is made twice with only this flag changed, so the flag alone accounts for the
    // different outcome.
    defaults().setBool(true, QStringLiteral("VTReviewPromptCompleted"));
    c.presentIfStillEligibleFromWindow(&window);
    EXPECT_FALSE(c.hasShownThisSession());
    defaults().setBool(false, QStringLiteral("VTReviewPromptCompleted"));
    c.presentIfStillEligibleFromWindow(&window);
    EXPECT_TRUE(c.hasShownThisSession());
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("VTReviewPromptCompleted")));
    // There is no store page: nothing opens.
    int opened = 0;
    // The opener would return true if it were called, so both the false result and the zero count
    // show that it was not.
    EXPECT_FALSE(VTReviewPromptCoordinator::openAppStoreWriteReviewPage([&](const QUrl&) { return ++opened > 0; }));
    EXPECT_EQ(opened, 0);
}

TEST(ReviewPrompt, StarsClampAndCallTheHandlerOnlyOnChange) {
    VTReviewPromptStarView stars;
    // Five stars of 28 with four gaps of 6 make 140 + 24 = 164. The second star therefore starts
    // at 34, as checked further down.
    EXPECT_EQ(stars.sizeHint(), QSize(164, 28));
    stars.resize(164, 28);
    stars.show();
    QList<qint64> changes;
    stars.setRatingChangedHandler([&](qint64 r) { changes << r; });
    // Values outside 0 to 5 are moved to the nearer end, and setting a rating from code does not
    // call the handler.
    stars.setRating(9);
    EXPECT_EQ(stars.rating(), 5);
    EXPECT_EQ(stars.shownRating(), 5);
    stars.setRating(-2);
    EXPECT_EQ(stars.rating(), 0);
    EXPECT_TRUE(changes.isEmpty());
    stars.setRating(3);
    // Index 2 is the third star and the rating is already 3, so this click changes nothing; the
    // next one, on the fourth star, does.
    QTest::mouseClick(stars.starButtons().at(2), Qt::LeftButton);
    EXPECT_TRUE(changes.isEmpty());
    QTest::mouseClick(stars.starButtons().at(3), Qt::LeftButton);
    EXPECT_EQ(changes, QList<qint64>{4});
    EXPECT_EQ(stars.starButtons().at(1)->geometry(), QRect(34, 0, 28, 28));
    // Hovering below the rating does not lower it: star two is under the pointer but four stay
    // lit. Star five raises the display to 5, and leaving the stars returns it to 4.
    stars.highlightStarsForHover(stars.starButtons().at(1)->geometry().center());
    EXPECT_EQ(stars.shownRating(), 4);
    stars.highlightStarsForHover(stars.starButtons().at(4)->geometry().center());
    EXPECT_EQ(stars.shownRating(), 5);
    stars.highlightStarsForHover(QPoint(500, 500));
    EXPECT_EQ(stars.shownRating(), 4);
}
