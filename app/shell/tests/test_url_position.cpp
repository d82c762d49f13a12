// Opening at a URL position: query parameters, the rectangle text of "frame", the screen and
// place of a frame, opening with a frame and the access alerts, speed reading and the scroll
// to a heading once the preview is ready.
#include <QGuiApplication>
#include <QScreen>

#include "app/shell/tests/ShellTestSupport.h"

using namespace shelltest;

namespace {
// The screens share the edge x = 1440 and the second ends at 3360, so the cases below can put an
// origin or a midpoint exactly on a border.
const QList<QRectF> kTwoScreens = {QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)};

// Documents whose previews record the page script run in them.
class ScriptDocuments : public RecordingDocuments {
  public:
    // Scripts in call order with the document they were sent to; the "safe:" prefix tells
    // safeExecuteJavaScript from runJavascript, so a test can check which of the two was used.
    std::vector<std::pair<QObject*, QString>> scripts;
    bool ready = true;
    double waitedSeconds = 0;
    void runJavascript(QObject* d, const QString& script) override { scripts.push_back({d, script}); }
    void safeExecuteJavaScript(QObject* d, const QString& script) override {
        scripts.push_back({d, "safe:" + script});
    }
    // Answers on a later turn of the main queue, never inside the call, so a test has to
    // advance(0) before the steps that follow the answer can begin. `ready` is read when the wait
    // starts; changing it afterwards doesn't alter an answer under way.
    void waitForPreviewReady(QObject* d, double seconds, std::function<void(bool)> done) override {
        waitedSeconds = seconds;
        const bool r = ready;
        // A document destroyed before the answer arrives turns it into false, and the callback
        // never gets a dangling pointer.
        QPointer<QObject> guard(d);
        platform::dispatchMainAsync([done, r, guard] { done(r && guard); });
    }
};
}  // namespace

// Of the five pairs only a and d remain: "b=" has an empty value and "c" has no equals sign, so
// both are dropped, and the later a=2 replaces a=1.
TEST(URLPosition, QueryDictionary) {
    const auto d = VTCreateQueryDictionary("a=1&b=&c&d=x%20y&a=2");
    EXPECT_EQ(d.size(), 2);
    EXPECT_EQ(d.value("a"), "2");
    EXPECT_EQ(d.value("d"), "x y");
    // Only the text between the first and second equals sign is the value, so "k=v=w" gives "v". A
    // value with a broken percent escape drops its own pair and leaves the others. A plus sign
    // stays a plus, and keys are case-sensitive and not decoded.
    const struct {
        const char* query;
        QHash<QString, QString> expected;
    } cases[] = {
        {"", {}},
        {"k=v=w", {{"k", "v"}}},
        {"bad=%zz&ok=%41", {{"ok", "A"}}},
        {"lone=%&x=1", {{"x", "1"}}},
        {"Key=1&key=2", {{"Key", "1"}, {"key", "2"}}},
        {"plus=a+b&utf=%C3%BC", {{"plus", "a+b"}, {"utf", QString::fromUtf8("ü")}}},
        {"%41=1", {{"%41", "1"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(VTCreateQueryDictionary(c.query), c.expected) << c.query;
}

// Numbers may have signs, fractions and exponents, but must be finite: "nan" and the overflowing
// 1e999 yield the null rectangle, as does text without the braces.
TEST(URLPosition, RectangleText) {
    const struct {
        const char* text;
        QRectF expected;
    } cases[] = {
        {"{{10, 20}, {300, 400}}", QRectF(10, 20, 300, 400)},
        {"{{-1.5,2e1},{.5,+3}}", QRectF(-1.5, 20, 0.5, 3)},
        {" { {0, 0} , {1, 1} } ", QRectF(0, 0, 1, 1)},
        {"10 20 300 400", QRectF()},
        {"{{10, 20}, {300}}", QRectF()},
        {"{{nan, 0}, {1, 1}}", QRectF()},
        {"{{1e999, 0}, {1, 1}}", QRectF()},
        {"", QRectF()},
    };
    for (const auto& c : cases) EXPECT_EQ(VTRectFromString(c.text), c.expected) << c.text;
    // The numbers and braces are in order here; the 300 blanks of padding alone make the text
    // refused.
    EXPECT_EQ(VTRectFromString("{{1, 1}, {1, 1" + QString(300, u' ') + "}}"), QRectF());
}

TEST(URLPosition, ScreensPlacementAndFit) {
    // The screen: midpoint right of the screen's left edge and left of its right edge.
    EXPECT_EQ(VTFindDisplayForRect(QRectF(1500, 100, 800, 600), kTwoScreens), kTwoScreens[1]);
    // Midpoint 100 + 800 / 2 = 500, between 0 and 1440.
    EXPECT_EQ(VTFindDisplayForRect(QRectF(100, 100, 800, 600), kTwoScreens), kTwoScreens[0]);
    // Starting on the first screen with its midpoint on the second: neither takes it.
    EXPECT_EQ(VTFindDisplayForRect(QRectF(1000, 0, 1000, 10), kTwoScreens), QRectF());
    // The midpoint, 40, is on the first screen, but the origin is left of it, and that is enough
    // to refuse it.
    EXPECT_EQ(VTFindDisplayForRect(QRectF(-10, 0, 100, 100), kTwoScreens), QRectF());
    // Here the origin is on the second screen, and the midpoint 3000 + 400 = 3400 lies past its
    // right edge at 3360.
    EXPECT_EQ(VTFindDisplayForRect(QRectF(3000, 0, 800, 10), kTwoScreens), QRectF());
    EXPECT_EQ(VTFindDisplayForOriginX(1439, 1, kTwoScreens), kTwoScreens[0]);  // midpoint 1439
    // The right edge is exclusive: a midpoint of 1440 is no longer on the first screen, while the
    // origin 1439 is still left of the second.
    EXPECT_EQ(VTFindDisplayForOriginX(1439, 3, kTwoScreens), QRectF());        // midpoint 1440

    // A move drops the fraction of x and leaves a gap of 10: left is 100 - 300 - 10 = -190, right
    // is 100 + 300 + 10 = 410. The direction ignores case, and an unknown one returns the frame
    // untouched, fraction included.
    const QRectF f(100.7, 50, 300, 200);
    EXPECT_EQ(VTCalculateWindowPositionFromFrame(f, QRectF(), "LEFT"), QRectF(-190, 50, 300, 200));
    EXPECT_EQ(VTCalculateWindowPositionFromFrame(f, QRectF(), "right"), QRectF(410, 50, 300, 200));
    EXPECT_EQ(VTCalculateWindowPositionFromFrame(f, QRectF(), "up"), f);

    // Coordinates are bottom-up, so the top edge is y + height: 900 + 300 = 1200 exceeds 1080, and
    // y becomes 1080 - 300 = 780. A size is cut only when it exceeds the screen; otherwise the
    // frame is just shifted.
    const QRectF screen(1440, 0, 1920, 1080);
    const struct {
        const char* name;
        QRectF frame, expected;
    } fits[] = {
        {"inside", QRectF(1500, 100, 800, 600), QRectF(1500, 100, 800, 600)},
        {"too wide: narrowed and right-aligned", QRectF(1500, 0, 2500, 500), QRectF(1440, 0, 1920, 500)},
        {"left of the screen", QRectF(1000, 0, 100, 100), QRectF(1440, 0, 100, 100)},
        {"out at the top: moved down", QRectF(1500, 900, 100, 300), QRectF(1500, 780, 100, 300)},
        {"out at the bottom: moved up", QRectF(1500, -50, 100, 300), QRectF(1500, 0, 100, 300)},
        {"too tall", QRectF(1500, 10, 100, 2000), QRectF(1500, 0, 100, 1080)},
    };
    for (const auto& c : fits) EXPECT_EQ(VTFitFrameIntoDisplay(c.frame, screen), c.expected) << c.name;

    // The whole rule of a URL command.
    EXPECT_EQ(VTWindowFrameForURLCommand("{{1500, 0}, {2500, 500}}", "", false, kTwoScreens),
              QRectF(1440, 0, 1920, 500));
    // Beside the frame, on the screen chosen before the move, then fitted there.
    EXPECT_EQ(VTWindowFrameForURLCommand("{{100, 0}, {600, 500}}", "Right", true, kTwoScreens),
              QRectF(710, 0, 600, 500));
    // The midpoint 1300 picks the first screen. Moving right gives x = 1000 + 600 + 10 = 1610,
    // which is on the second screen, yet the fit pulls it back to 1440 - 600 = 840.
    EXPECT_EQ(VTWindowFrameForURLCommand("{{1000, 0}, {600, 500}}", "right", true, kTwoScreens),
              QRectF(840, 0, 600, 500));
    // A zero width, unreadable text and a frame on no screen all end in the null rectangle.
    EXPECT_EQ(VTWindowFrameForURLCommand("{{100, 0}, {0, 500}}", "", false, kTwoScreens), QRectF());
    EXPECT_EQ(VTWindowFrameForURLCommand("not a frame", "", false, kTwoScreens), QRectF());
    EXPECT_EQ(VTWindowFrameForURLCommand("{{5000, 0}, {100, 100}}", "", false, kTwoScreens), QRectF());

    // Bottom-up and top-down against a primary screen 900 high, both ways.
    EXPECT_EQ(VTFlipRectAgainstPrimaryScreen(QRectF(10, 0, 100, 200), 900), QRectF(10, 700, 100, 200));
    // The flip is y = 900 - y - height, which is its own inverse: 0 becomes 700 and 700 becomes 0.
    EXPECT_EQ(VTFlipRectAgainstPrimaryScreen(QRectF(10, 700, 100, 200), 900), QRectF(10, 0, 100, 200));
}

TEST_F(ShellTest, OpeningWithAFrameSetsTheWindowAndStartsSpeedReading) {
    auto docs = std::make_shared<ScriptDocuments>();
    docs->answerAtOnce = true;
    documents = docs;
    AppController& c = makeController();
    const QString a = file("a.md");
    const QRectF frame(40, 30, 500, 400);
    QObject* document = c.openMarkdownDocumentAtURL(QUrl::fromLocalFile(a), frame, true);
    ASSERT_NE(document, nullptr);
    auto* window = qobject_cast<QWidget*>(document);
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    // The frame is given bottom-up and Qt's geometry is top-down; the expected value uses the real
    // primary screen's height, so the test doesn't depend on the display it runs on.
    EXPECT_EQ(window->geometry(),
              VTFlipRectAgainstPrimaryScreen(frame, primary->geometry().height()).toRect());
    // Stopping at 349 ms and then adding 1 pins the speed-read delay to 350 ms.
    advance(349);
    EXPECT_TRUE(docs->scripts.empty());
    advance(1);
    ASSERT_EQ(docs->scripts.size(), 1u);
    EXPECT_EQ(docs->scripts[0].second, QLatin1String(AppController::kSpeedReadScript));
    // A missing file: nothing, no alert; an answer that comes later: none returned.
    EXPECT_EQ(c.openMarkdownDocumentAtURL(QUrl::fromLocalFile(docsDir + "/none.md"), frame, false), nullptr);
    docs->answerAtOnce = false;
    EXPECT_EQ(c.openMarkdownDocumentAtURL(QUrl::fromLocalFile(file("b.md")), QRectF(), false), nullptr);
    EXPECT_TRUE(prompter->alerts.empty());
}

TEST_F(ShellTest, AFileTheProcessCannotReadGetsBothAlertsAndNothingOpens) {
    AppServices services;
    // The file exists, so the refusal comes from this check alone and not from a missing file,
    // which raises no alert.
    services.isReadablePath = [](const QString&) { return false; };
    AppController& c = makeController(services);
    const QString a = file("locked.md");
    EXPECT_EQ(c.openMarkdownDocumentAtURL(QUrl::fromLocalFile(a), QRectF(), false), nullptr);
    ASSERT_EQ(prompter->alerts.size(), 2u);
    EXPECT_EQ(prompter->alerts[0].messageText, "The wrong file was selected, or you may have cancelled.");
    EXPECT_EQ(prompter->alerts[0].informativeText, "Vantry can't open this file without your permission!");
    EXPECT_EQ(prompter->alerts[0].buttons, QStringList{"Try Again"});
    EXPECT_EQ(prompter->alerts[1].informativeText, "To try again, reopen the file.");
    EXPECT_EQ(prompter->alerts[1].buttons, QStringList{"OK"});
    // Lets time pass so that an opening merely postponed behind the alerts would be noticed.
    advance(100);
    EXPECT_TRUE(documents->opens.empty());
}

TEST_F(ShellTest, HeadingScrollWaitsForThePreviewAndRunsTwiceWhileStillPending) {
    auto docs = std::make_shared<ScriptDocuments>();
    documents = docs;
    AppController& c = makeController();
    const QString a = file("a.md");
    docs->answerAtOnce = true;
    c.openMarkdownDocumentAtURL(QUrl::fromLocalFile(a), QRectF(), false);
    docs->answerAtOnce = false;
    QObject* doc = docs->documents().first();
    // The quotes and the backslash must be escaped in the script's string literal, or the id would
    // end it early; the closing tag and the ü go through unchanged.
    const QString id = QString::fromUtf8("say \"hi\" \\ </script> ü");
    c.vt_scrollDocumentAtPath(a, id, 25);
    EXPECT_EQ(docs->pendingDeepLinkHeadingId(doc), id);
    // Delivers the queued readiness answer; the 350 ms before the first run count from here.
    advance(0);
    EXPECT_EQ(docs->waitedSeconds, 30.0);
    advance(349);
    EXPECT_TRUE(docs->scripts.empty());
    advance(1);
    ASSERT_EQ(docs->scripts.size(), 1u);
    const QString literal = R"("say \"hi\" \\ </script> ü")";
    EXPECT_EQ(docs->scripts[0].second,
              "safe:(function(){ if (Vantry.document && Vantry.document.jumpToHeaderWhenReady) { return "
              "Vantry.document.jumpToHeaderWhenReady(" + literal + "); } if (Vantry.document && "
              "Vantry.document.jumpToHeader) { return Vantry.document.jumpToHeader(" + literal +
              "); } return false; })()");
    // 350 + 550 = 900 ms. Scripts are only recorded here, so nothing clears the pending id and the
    // second run takes place.
    advance(550);
    EXPECT_EQ(docs->scripts.size(), 2u);  // still pending at 0.9 s

    // Cleared by the page before 0.9 s: one run only. Not ready: none.
    docs->scripts.clear();
    c.vt_scrollDocument(doc, "b");
    advance(0);
    advance(350);
    // Clearing the id does what a page that has reached its heading would do; 350 + 600 ms passes
    // the 900 ms mark, and the second run must stay away.
    docs->setPendingDeepLinkHeadingId(doc, QString());
    advance(600);
    EXPECT_EQ(docs->scripts.size(), 1u);
    docs->scripts.clear();
    docs->ready = false;
    c.vt_scrollDocument(doc, "c");
    advance(0);
    advance(1000);
    EXPECT_TRUE(docs->scripts.empty());
    // A preview that never gets ready runs no script, but the heading id stays pending.
    EXPECT_EQ(docs->pendingDeepLinkHeadingId(doc), "c");
}

TEST_F(ShellTest, WaitingForADocumentGivesUpAfterItsAttempts) {
    auto docs = std::make_shared<ScriptDocuments>();
    documents = docs;
    AppController& c = makeController();
    const QString late = file("late.md");
    c.vt_scrollDocumentAtPath(late, "h", 25);
    c.startSpeedReadForDocumentAtPathWhenAvailable(late, 10);
    // 14 steps of 200 ms outlast the 10 tries of the speed read but not the 25 of the heading, so
    // opening the file now can satisfy only the latter.
    advance(200 * 14);  // the speed-read wait (10 tries) is over; the heading still waits
    docs->answerAtOnce = true;
    // The last argument is false, so the opening itself starts no speed reading that could hide an
    // expired wait.
    c.openMarkdownDocumentAtURL(QUrl::fromLocalFile(late), QRectF(), false);
    advance(200);
    advance(0);
    advance(1000);
    // Looks for the kind of script, not a count, because a heading still pending is run twice.
    bool heading = false, speed = false;
    for (const auto& [d, s] : docs->scripts) {
        heading = heading || s.contains("jumpToHeader");
        speed = speed || s.contains("speedread");
    }
    EXPECT_TRUE(heading);
    EXPECT_FALSE(speed);
    // Past the last attempt nothing runs.
    docs->scripts.clear();
    // This file is never created or opened, so both attempts find no document, and 1000 ms goes
    // well past them.
    c.vt_scrollDocumentAtPath(docsDir + "/never.md", "h", 2);
    advance(1000);
    EXPECT_TRUE(docs->scripts.empty());
}
