// Deck mode in a real headless preview: entering, stepping, keys, presenting with made-up
// screens, and the PDF and HTML exports.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QWebEngineView>

#include "tests/support/AttackHarness.h"

#include <cmath>
#include <memory>

#include "app/document/VTDeckRenderState.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/VTCollapseToolbarView.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/preview/VTWindowChrome.h"
#include "app/processing/ProcessorChoice.h"
#include "app/reading/VTDeckMode.h"
#include "app/reading/VTDeckPDFPrinter.h"
#include "app/pipeline/VTDeckSource.h"
#include "app/document/VTPageReadiness.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "platform/ui/WindowTabGroup.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using testsupport::g_schemes;

QVariant evaluate(platform::WebView* view, const QString& script) {
    return platform::runJavaScriptSync(view, script, 60s).value_or(QVariant());
}

// Three slides; the second has one build step (a pause).
const QByteArray kDeck = "# One\n\n---\n\n# Two\n\nA\n\n. . .\n\nB\n\n---\n\n# Three\n\n^ a note\n";

struct DeckWindow {
    VTPreviewWindow* window = nullptr;
    MarkdownDocument* doc = nullptr;
    VTDeckMode* deck = nullptr;
};

// Opens the text (in `folder`, or a scratch folder) and enters deck mode (a text that says
// "deck: true" enters it by itself); the page shows its slide sections.
DeckWindow openDeck(const QByteArray& text, int slides, bool entersByItself = false,
                    const QString& folder = QString()) {
    // Every time: the services a test installs are put back when it ends.
    MultiMarkdown::VTInstallProcessorServices();
    const bool frontEnd = true;
    EXPECT_TRUE(frontEnd && g_schemes);
    DeckWindow d;
    d.window = VTPreviewWindow::open(writeFile((folder.isEmpty() ? scratchDir() : folder) + "/talk.md", text));
    if (!d.window) return d;
    d.doc = d.window->document();
    platform::WebView* view = d.window->webView();
    const bool ready = waitUntil(
        [&] { return evaluate(view, "typeof Vantry!=='undefined'&&!!document.getElementById('wrapper')&&"
                                    "typeof Cocoa!=='undefined'").toBool(); },
        60s);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(waitUntil([&] { return VTPageReadiness::of(*d.doc).previewContentLoaded(); }, 60s));
    d.deck = VTDeckMode::forDocument(d.doc);
    if (!entersByItself) VTDeckMode::forDocument(d.doc)->toggleDeck();
    EXPECT_TRUE(waitUntil([&] { return VTDeckRenderState::of(*d.doc).deckActive(); }, 60s));
    const QString check = QStringLiteral(
        "window.Vantry&&Vantry.deck.isActive()&&document.querySelectorAll('section[data-vt-slide]').length===%1")
                              .arg(slides);
    EXPECT_TRUE(waitUntil([&] { return evaluate(view, check).toBool(); }, 60s))
        << evaluate(view, "(window.Vantry&&Vantry.deck.isActive())+' '+document.querySelectorAll('section[data-vt-slide]').length+' '+document.body.className").toString().toStdString()
        << " rendered " << VTDeckRenderState::of(*d.doc).deckRendered() << " html " << d.doc->renderTexts().html().count("data-vt-slide");
    return d;
}

std::optional<qint64> shownIndex(VTDeckMode* deck, platform::WebView* view) {
    std::optional<qint64> result;
    bool answered = false;
    deck->shownDeckSlideIndexInWebView(view, [&](std::optional<qint64> i) {
        result = i;
        answered = true;
    });
    waitUntil([&] { return answered; }, 60s);
    return result;
}

// The deck bar's Overview button, clicked on the page.
void openOverview(platform::WebView* view) {
    evaluate(view, "Array.prototype.find.call(document.querySelectorAll('#vt-deck-controls button'),"
                   "function(b){return b.title==='Slide overview';}).click()");
}

bool key(DeckWindow& d, QWidget* window, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, k, mods);
    return d.deck->handleDeckKeyDown(window, &event);
}

struct Alerts {
    QStringList messages;
    Alerts() {
        VTDeckMode::hooks().alert = [this](const QString& m, const QString& i) { messages << m + " / " + i; };
    }
    ~Alerts() { VTDeckMode::resetHooks(); }
};

}  // namespace

TEST(DeckMode, EnterAnswersActiveAndSteppingCrossesSlides) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    platform::WebView* view = d.window->webView();
    const QJsonObject payload = d.deck->deckEnterPayload();
    EXPECT_EQ(payload.value("role").toString(), "rehearsal");
    EXPECT_EQ(payload.value("slides").toArray().size(), 3);
    EXPECT_EQ(payload.value("strings").toObject().size(), 27);
    EXPECT_EQ(payload.value("slides").toArray().at(2).toObject().value("notes").toArray().at(0), "a note");
    EXPECT_EQ(shownIndex(d.deck, view), 0);
    // The deck stylesheet is in: the wrapper is the slide frame, one slide shows.
    EXPECT_TRUE(waitUntil([&] { return evaluate(view, "getComputedStyle(document.getElementById('wrapper')).position").toString() == "fixed"; }, 60s));
    EXPECT_EQ(evaluate(view, "Array.prototype.filter.call(document.querySelectorAll('section[data-vt-slide]'),"
                             "function(s){return getComputedStyle(s).display!=='none';}).length").toDouble(), 1);

    // The first slide has no steps: forward goes to the second, whose start line is stored.
    d.deck->advanceDeckFromPreview();
    ASSERT_TRUE(
        waitUntil([&] { return VTDocumentWindowState::of(*d.doc).deckSlideLine() == 5; }, 60s));
    EXPECT_TRUE(waitUntil([&] { return shownIndex(d.deck, view) == 1; }, 60s));
    // The page's own answers: a build step, then the next slide; back onto it fully built.
    EXPECT_EQ(evaluate(view, "Vantry.deck.next()").toString(), "step");
    EXPECT_EQ(evaluate(view, "Vantry.deck.next()").toString(), "next-slide");
    EXPECT_EQ(evaluate(view, "Vantry.deck.next()").toString(), "");
    EXPECT_EQ(evaluate(view, "Vantry.deck.previous()").toString(), "previous-slide");
    EXPECT_EQ(evaluate(view, "Vantry.deck.currentStep()").toDouble(), 1);

    // Leaving: the page is back to the plain preview and the choice is kept.
    VTDeckMode::forDocument(d.doc)->exitDeck();
    EXPECT_FALSE(VTDeckRenderState::of(*d.doc).deckActive());
    EXPECT_TRUE(VTDocumentWindowState::of(*d.doc).deckChoiceSaved());
    EXPECT_TRUE(waitUntil([&] { return !evaluate(view, "Vantry.deck.isActive()").toBool(); }, 60s));
    EXPECT_FALSE(d.deck->keyMonitorInstalled());
}

TEST(DeckMode, TheOverviewShowsEachSlideAsAThumbnail) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    platform::WebView* view = d.window->webView();
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "getComputedStyle(document.getElementById('wrapper')).position").toString() == "fixed"; }, 60s));
    openOverview(view);
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "!!document.getElementById('vt-deck-overview')").toBool(); }, 60s));
    // Each tile: the slide drawn small (all its steps shown), with its number and title under it.
    const QString tiles =
        "Array.prototype.map.call(document.querySelectorAll('#vt-deck-overview button'),function(b){"
        "var t=b.querySelector('.vt-deck-thumb'),s=t&&t.querySelector('section'),r=t?t.getBoundingClientRect():{};"
        "var shown=s?Array.prototype.every.call(s.querySelectorAll('*'),function(e){return getComputedStyle(e).visibility!=='hidden';}):false;"
        "return [s?s.textContent.replace(/[\\s\\u200b]+/g,' ').trim():'',Math.round(r.width)+'x'+Math.round(r.height),"
        "s?getComputedStyle(s).display:'',shown,b.querySelector('.vt-deck-thumb-label').textContent,"
        "b.getBoundingClientRect().height<260].join('|');}).join('\\n')";
    EXPECT_EQ(evaluate(view, tiles).toString().toStdString(),
              "One|220x124|block|true|Slide 1: One|true\n"
              "Two A B|220x124|block|true|Slide 2: Two|true\n"
              "Three|220x124|block|true|Slide 3: Three|true");
    // The overview hides the current slide fully.
    EXPECT_EQ(evaluate(view, "getComputedStyle(document.getElementById('vt-deck-overview')).backgroundColor").toString(),
              "rgb(10, 10, 12)");
    // A tile goes to its slide and closes the overview.
    evaluate(view, "document.querySelectorAll('#vt-deck-overview button')[2].click()");
    EXPECT_TRUE(waitUntil([&] { return shownIndex(d.deck, view) == 2; }, 60s));
    EXPECT_FALSE(evaluate(view, "!!document.getElementById('vt-deck-overview')").toBool());
}

// A save while the overview is open keeps it open, its tiles the saved slides: the deck
// entered again on the page would otherwise close what the user opened.
TEST(DeckMode, TheOverviewStaysOpenThroughASave) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    platform::WebView* view = d.window->webView();
    openOverview(view);
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "!!document.getElementById('vt-deck-overview')").toBool(); }, 60s));
    QByteArray text = kDeck;
    text.replace("# Three", "# Three Saved");
    writeFile(d.doc->fileURL().toLocalFile(), text);
    const QString labels = "Array.prototype.map.call(document.querySelectorAll('#vt-deck-overview .vt-deck-thumb-label'),"
                           "function(l){return l.textContent.replace(/\\u200b/g,'');}).join('|')";
    EXPECT_TRUE(waitUntil([&] { return evaluate(view, labels).toString() == "Slide 1: One|Slide 2: Two|Slide 3: Three Saved"; }, 60s))
        << evaluate(view, labels).toString().toStdString();
    EXPECT_EQ(evaluate(view, "document.querySelectorAll('#vt-deck-overview').length").toDouble(), 1);
    // And it is what the reader meets in the middle of the view, over the slide.
    EXPECT_TRUE(evaluate(view, "!!(document.elementFromPoint(innerWidth/2,innerHeight/2)||document.body)"
                               ".closest('#vt-deck-overview')").toBool());
}

// The engine can report a page's finish twice: the second report leaves the build step the
// user is at and the overview open.
TEST(DeckMode, APageReportedLoadedAgainKeepsItsStepAndOverview) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    platform::WebView* view = d.window->webView();
    d.deck->advanceDeckFromPreview();
    ASSERT_TRUE(waitUntil([&] { return shownIndex(d.deck, view) == 1; }, 60s));
    ASSERT_EQ(evaluate(view, "Vantry.deck.next()").toString(), "step");
    openOverview(view);
    ASSERT_TRUE(evaluate(view, "!!document.getElementById('vt-deck-overview')").toBool());
    d.deck->documentPageDidFinishLoad();
    // Scripts run in the order asked: the first answer comes after the report's question, and
    // whatever that answer asked the page to do is done before the second.
    evaluate(view, "1");
    evaluate(view, "1");
    EXPECT_EQ(evaluate(view, "Vantry.deck.currentStep()").toDouble(), 1);
    EXPECT_TRUE(evaluate(view, "!!document.getElementById('vt-deck-overview')").toBool());
    EXPECT_EQ(shownIndex(d.deck, view), 1);
}

// The deck's own controls under a real mouse: a click at the painted place of Next, Previous
// and Exit does what the button says, as the slide shown and its counter tell.
TEST(DeckMode, TheControlsAnswerTheMouse) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    d.window->resize(1000, 700);
    d.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.window));
    platform::WebView* view = d.window->webView();
    auto* engine = view->findChild<QWebEngineView*>();
    ASSERT_TRUE(engine);
    QWidget* mouse = engine->focusProxy() ? engine->focusProxy() : engine;
    const QString shown = "(function(){var s=document.querySelector('section[data-vt-slide].is-current h1');"
                          "var c=document.getElementById('vt-deck-counter');"
                          "return (s?s.textContent:'none')+' '+(c?c.textContent:'');})()";
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, shown).toString() == "One 1 / 3"; }, 60s))
        << evaluate(view, shown).toString().toStdString();
    struct Click {
        const char* title;
        const char* shows;  // the heading and counter after it; "" when the deck is gone
    };
    const Click clicks[] = {{"Next", "Two 2 / 3"}, {"Previous", "One 1 / 3"}, {"Exit", ""}};
    for (const Click& c : clicks) {
        // The button's middle in the page, in the widget's pixels, read once the page is shown,
        // its viewport is the widget's size and the button stands still between two reads: the
        // window's showing and size reach the page late on a loaded machine, and a click sent
        // before that is dropped or lands where the bar stood.
        const QString where = QStringLiteral("(function(){var b=Array.prototype.find.call(document.querySelectorAll("
                                             "'#vt-deck-controls button'),function(b){return b.title==='%1';});"
                                             "if(!b)return null;var r=b.getBoundingClientRect();"
                                             "return [r.left+r.width/2,r.top+r.height/2,innerWidth,innerHeight,document.visibilityState];})()")
                                  .arg(c.title);
        QVariantList box, before;
        const bool still = waitUntil(
            [&] {
                before = box;
                box = evaluate(view, where).toList();
                const double zoom = view->zoomFactor();
                return box.size() == 5 && box == before && box[4].toString() == u"visible" &&
                       std::abs(box[2].toDouble() * zoom - engine->width()) <= 1 &&
                       std::abs(box[3].toDouble() * zoom - engine->height()) <= 1;
            },
            60s);
        ASSERT_TRUE(still) << c.title << ": " << box.size() << " values, widget " << engine->width() << "x"
                           << engine->height();
        const double zoom = view->zoomFactor();
        const QPoint at = engine->mapTo(mouse->window(), QPoint(qRound(box[0].toDouble() * zoom), qRound(box[1].toDouble() * zoom)));
        QTest::mouseClick(mouse, Qt::LeftButton, {}, mouse->mapFrom(mouse->window(), at));
        if (*c.shows)
            EXPECT_TRUE(waitUntil([&] { return evaluate(view, shown).toString() == c.shows; }, 60s))
                << c.title << ": " << evaluate(view, shown).toString().toStdString();
        else
            EXPECT_TRUE(waitUntil([&] { return !VTDeckRenderState::of(*d.doc).deckActive() &&
                                               !evaluate(view, "Vantry.deck.isActive()").toBool(); }, 60s))
                << c.title;
    }
}

TEST(DeckMode, KeysStepJumpAndLetTextFieldsBe) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    d.window->show();
    d.window->webView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return d.deck->deckPreviewHasFocusInWindow(d.window); }, 60s));
    EXPECT_TRUE(key(d, d.window, Qt::Key_Space));
    EXPECT_TRUE(
        waitUntil([&] { return VTDocumentWindowState::of(*d.doc).deckSlideLine() == 5; }, 60s));
    // Command (Ctrl here) with Right: the last slide, fully built.
    EXPECT_TRUE(key(d, d.window, Qt::Key_Right, Qt::ControlModifier));
    EXPECT_EQ(VTDocumentWindowState::of(*d.doc).deckSlideLine(), 15);
    // A number from the page that no line can be is no line; its conversion kept a line of
    // -9223372036854775808 with the document's state.
    for (const double wrong : {1e300, -1e300, qInf()}) d.deck->deckDidShowLine(QJsonValue(wrong));
    EXPECT_EQ(VTDocumentWindowState::of(*d.doc).deckSlideLine(), 15);
    EXPECT_TRUE(waitUntil([&] { return shownIndex(d.deck, d.window->webView()) == 2; }, 60s));
    // Other modifiers, Escape outside a presentation and keys of no deck pass.
    EXPECT_FALSE(key(d, d.window, Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_FALSE(key(d, d.window, Qt::Key_Escape));
    EXPECT_FALSE(key(d, d.window, Qt::Key_A));
    // A focused text field takes its arrows.
    auto* field = new QLineEdit(d.window);
    field->show();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return d.window->focusWidget() == field; }, 60s));
    EXPECT_FALSE(key(d, d.window, Qt::Key_Left));
    EXPECT_EQ(VTDocumentWindowState::of(*d.doc).deckSlideLine(), 15);
}

TEST(DeckMode, PresentsOnTheOtherScreenAndFallsBackToOne) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    QList<VTDeckScreen> screens = {{"A", QRect(0, 0, 800, 600)}, {"B", QRect(800, 0, 800, 600)}};
    VTDeckMode::hooks().screens = [&] { return screens; };
    VTDeckMode::hooks().windowScreenName = [](QWidget*) { return QStringLiteral("B"); };
    d.deck->presentDeck();
    ASSERT_TRUE(d.deck->presenting());
    EXPECT_EQ(d.deck->audienceScreenName(), "A");
    EXPECT_EQ(d.deck->documentRole(), "presenter");
    ASSERT_TRUE(d.deck->audienceWindow());
    EXPECT_TRUE(d.deck->audienceWindow()->windowFlags() & Qt::FramelessWindowHint);
    // The audience page loads, enters as "audience", and the serials meet.
    ASSERT_TRUE(waitUntil([&] { return d.deck->audienceFinishedSerial() == d.deck->audienceLoadSerial(); }, 60s));
    EXPECT_GE(d.deck->audienceLoadSerial(), 1);
    EXPECT_EQ(evaluate(d.deck->audienceView(), "document.body.getAttribute('data-deck-role')").toString(),
              "audience");
    // Presenting twice does nothing more.
    const qint64 serial = d.deck->audienceLoadSerial();
    d.deck->presentDeck();
    EXPECT_EQ(d.deck->audienceLoadSerial(), serial);

    // The audience screen goes away: one screen, the document window shows the audience role.
    screens = {{"B", QRect(800, 0, 800, 600)}};
    d.deck->screensChanged();
    EXPECT_FALSE(d.deck->audienceWindow());
    EXPECT_EQ(d.deck->documentRole(), "audience");
    EXPECT_TRUE(d.deck->enteredFullScreen());
    EXPECT_TRUE(waitUntil(
        [&] { return evaluate(d.window->webView(), "document.body.getAttribute('data-deck-role')").toString() == "audience"; },
        60s));
    d.deck->endDeckPresent();
    EXPECT_FALSE(d.deck->presenting());
    EXPECT_EQ(d.deck->documentRole(), "");
    EXPECT_FALSE(d.window->isFullScreen());
    VTDeckMode::resetHooks();
}

TEST(DeckMode, PresentingHidesTheStatusBarAndTheTabBarAndEndingBringsThemBack) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    VTPreviewWindow* other = VTPreviewWindow::open(writeFile(scratchDir() + "/other.md", "# Other\n"));
    ASSERT_TRUE(other);
    platform::WindowTabGroup::addTabbedWindow(other, d.window);
    platform::WindowTabGroup* group = platform::WindowTabGroup::tabGroupForWindow(d.window);
    ASSERT_TRUE(group);
    group->setSelectedWindow(d.window);
    ASSERT_TRUE(waitUntil([&] { return group->tabBar()->isVisible() && d.window->statusBar()->isVisible(); }));
    VTDeckMode::hooks().screens = [] { return QList<VTDeckScreen>{{"A", QRect(0, 0, 800, 600)}}; };

    VTDocumentCommands::performWindowCommand(*d.doc, QStringLiteral("presentDeck:"));  // the Deck menu's item
    ASSERT_TRUE(d.deck->presenting());
    EXPECT_TRUE(waitUntil([&] { return group->tabBar()->isHidden() && !d.window->statusBar()->isVisible(); }));

    EXPECT_TRUE(key(d, d.window, Qt::Key_Escape));
    EXPECT_FALSE(d.deck->presenting());
    EXPECT_TRUE(waitUntil([&] { return group->tabBar()->isVisible() && d.window->statusBar()->isVisible(); }));

    // A status bar the user keeps hidden is the user's: presenting neither hides nor brings it
    // back, while the tab bar still goes and comes back.
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(true, "toolbarHidden");
    VTWindowChrome* chrome = d.window->chrome();
    chrome->hideToolbar();
    ASSERT_TRUE(waitUntil([&] { return d.window->statusBar()->isHidden(); }));
    VTDocumentCommands::performWindowCommand(*d.doc, QStringLiteral("presentDeck:"));
    ASSERT_TRUE(d.deck->presenting());
    EXPECT_TRUE(waitUntil([&] { return group->tabBar()->isHidden(); }));
    EXPECT_FALSE(chrome->toolbarStrip()->deckHidden());
    EXPECT_TRUE(key(d, d.window, Qt::Key_Escape));
    EXPECT_TRUE(waitUntil([&] { return group->tabBar()->isVisible(); }));
    EXPECT_TRUE(chrome->statusBarHidden());
    EXPECT_TRUE(d.window->statusBar()->isHidden());
    defaults.removeObjectForKey("toolbarHidden");
    VTDeckMode::resetHooks();
    other->close();
}

// A deck holding another file's text is the same page in the audience's window: neither it
// nor the presenter's asks a server for the slide's picture.
TEST(DeckMode, ADeckHoldingAnotherFilesTextReachesNoServerInEitherWindow) {
    testsupport::LoopbackListener listener;
    const QString folder = scratchDir("deck-include");
    writeFile(folder + "/notes.txt", "SPEAKER-NOTES-0815\n");
    const QByteArray text = QStringLiteral("# One\n\n<<{notes.txt}\n\n![p](%1)\n\n---\n\n# Two\n")
                                .arg(listener.url("/deck.png").toString())
                                .toUtf8();
    DeckWindow d = openDeck(text, 2, false, folder);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    QList<VTDeckScreen> screens = {{"A", QRect(0, 0, 800, 600)}, {"B", QRect(800, 0, 800, 600)}};
    VTDeckMode::hooks().screens = [&] { return screens; };
    VTDeckMode::hooks().windowScreenName = [](QWidget*) { return QStringLiteral("B"); };
    d.deck->presentDeck();
    ASSERT_TRUE(d.deck->presenting());
    ASSERT_TRUE(waitUntil([&] { return d.deck->audienceFinishedSerial() == d.deck->audienceLoadSerial(); }, 60s));
    EXPECT_TRUE(evaluate(d.deck->audienceView(), "document.body.innerText").toString().contains("NOTES-0815"));
    EXPECT_FALSE(d.deck->audienceView()->reachesNetwork());
    EXPECT_FALSE(d.window->webView()->reachesNetwork());
    testsupport::spin(1000ms);
    EXPECT_EQ(listener.connectionCount(), 0) << listener.received().toStdString();
    d.deck->endDeckPresent();
    VTDeckMode::resetHooks();
}

TEST(DeckMode, AudienceFinishSerials) {
    struct Case {
        qint64 load, cleared, finished;
        bool counts;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, false},  // nothing loaded yet
        {1, 1, 0, true},   // the first load, its bridge in place
        {2, 1, 1, false},  // the first load finishing after a second one started
        {2, 2, 1, true},   // the second load
        {2, 2, 2, false},  // handled already
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTDeckMode::audienceFinishCounts(c.load, c.cleared, c.finished), c.counts)
            << c.load << " " << c.cleared << " " << c.finished;
}

TEST(DeckMode, AudienceReloadIsEnteredAgain) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    VTDeckMode::hooks().screens = [] {
        return QList<VTDeckScreen>{{"A", QRect(0, 0, 800, 600)}, {"B", QRect(800, 0, 800, 600)}};
    };
    VTDeckMode::hooks().windowScreenName = [](QWidget*) { return QStringLiteral("A"); };
    d.deck->presentDeck();
    // The document page's own finished load may still come in and load the audience again, so
    // the test waits for whichever load is the last rather than for the first.
    const auto settled = [&](qint64 atLeast) {
        return waitUntil([&] {
            return d.deck->audienceLoadSerial() >= atLeast &&
                   d.deck->audienceFinishedSerial() == d.deck->audienceLoadSerial();
        }, 60s);
    };
    ASSERT_TRUE(settled(1));
    const qint64 first = d.deck->audienceLoadSerial();
    // A second load (an accepted update) is entered again once its own page is in.
    d.deck->loadAudienceView(d.deck->deckPreviewHTMLString(), d.deck->deckPreviewBaseURL(), false, false);
    ASSERT_EQ(d.deck->audienceLoadSerial(), first + 1);
    EXPECT_TRUE(settled(first + 1));
    d.deck->endDeckPresent();
    VTDeckMode::resetHooks();
}

// The document page's finished load reloads the audience page; when that happens while the
// audience's first page is still coming in, the engine reports one start and one finish for
// both. The page that shows is still entered as the audience, and the presenter switch the
// first load asked for still happens.
TEST(DeckMode, AudienceLoadStartedDuringAnotherIsEntered) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    VTDeckMode::hooks().screens = [] {
        return QList<VTDeckScreen>{{"A", QRect(0, 0, 800, 600)}, {"B", QRect(800, 0, 800, 600)}};
    };
    VTDeckMode::hooks().windowScreenName = [](QWidget*) { return QStringLiteral("A"); };
    d.deck->presentDeck();
    platform::WebView* audience = d.deck->audienceView();
    ASSERT_TRUE(audience);
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(audience, &platform::WebView::loadStarted, d.deck, [deck = d.deck, once] {
        QObject::disconnect(*once);
        // The first page has started and not finished: the second load overlaps it.
        deck->loadAudienceView(deck->deckPreviewHTMLString(), deck->deckPreviewBaseURL(), false, false);
    });
    // Whichever load is the last (the document's own finished load may add one) is entered.
    const QString entered = "Vantry.deck.isActive()+' '+document.body.getAttribute('data-deck-role')";
    ASSERT_TRUE(waitUntil([&] {
        return d.deck->audienceLoadSerial() >= 2 && d.deck->audienceFinishedSerial() == d.deck->audienceLoadSerial() &&
               evaluate(audience, entered).toString() == "true audience";
    }, 60s)) << "load " << d.deck->audienceLoadSerial() << " cleared " << d.deck->audienceClearedSerial()
             << " finished " << d.deck->audienceFinishedSerial() << " page " << evaluate(audience, entered).toString().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(d.window->webView(), "document.body.getAttribute('data-deck-role')").toString() == "presenter";
    }, 60s));
    d.deck->endDeckPresent();
    VTDeckMode::resetHooks();
}

// A slow machine brings the audience page's script up late: the audience screen keeps trying
// (here past fifty tries, once a second after those) and enters its deck once the page has it.
TEST(DeckMode, AudiencePageWhoseScriptComesUpLateIsEntered) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    VTDeckMode::hooks().screens = [] {
        return QList<VTDeckScreen>{{"A", QRect(0, 0, 800, 600)}, {"B", QRect(800, 0, 800, 600)}};
    };
    VTDeckMode::hooks().windowScreenName = [](QWidget*) { return QStringLiteral("A"); };
    int heldTries = 0;
    VTDeckMode::hooks().audiencePageHeldBack = [&] { return ++heldTries <= 51; };
    d.deck->presentDeck();
    ASSERT_TRUE(d.deck->audienceView());
    const QString entered = "Vantry.deck.isActive()+' '+document.body.getAttribute('data-deck-role')";
    ASSERT_TRUE(waitUntil([&] {
        return d.deck->audienceFinishedSerial() == d.deck->audienceLoadSerial() &&
               evaluate(d.deck->audienceView(), entered).toString() == "true audience";
    }, 120s)) << "held " << heldTries;
    EXPECT_GT(heldTries, 51);
    d.deck->endDeckPresent();
    VTDeckMode::resetHooks();
}

TEST(DeckPDF, FiveSlidesBecomeFivePagesOfTheSlideSize) {
    QByteArray text = "ratio: 16:9\n\n";
    for (int i = 1; i <= 5; ++i) text += "# Slide " + QByteArray::number(i) + "\n\n---\n\n";
    DeckWindow d = openDeck(text, 5);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    Alerts alerts;
    const QString target = scratchDir("pdf") + "/Deck.pdf";
    writeFile(target, "old");
    VTDeckMode::hooks().savePanel = [&](const QString& title, const QString& name, const QString&, bool*) {
        EXPECT_EQ(title, "Save as PDF");
        EXPECT_EQ(name, "talk.pdf");
        return target;
    };
    QSignalSpy finished(d.deck, &VTDeckMode::pdfExportFinished);
    d.deck->saveDeckPDF();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 60s));
    EXPECT_EQ(finished.at(0).at(0).toString(), "");
    EXPECT_TRUE(alerts.messages.isEmpty()) << alerts.messages.join("\n").toStdString();
    QProcess info;
    info.start("pdfinfo", {target});
    ASSERT_TRUE(info.waitForFinished(testsupport::kEndsWithinMillis));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression("Pages:\\s+5\\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("Page size:\\s+1280 x 720 pts"))) << out.toStdString();
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"Deck.pdf"});
}

// The printed page holds the slides' HTML as the document wrote it: its scripts and handlers,
// which the user never allowed, do not run there either (they could read the document's folder
// into the PDF the user keeps).
TEST(DeckPDF, TheSlidesOwnScriptsDoNotRunInThePrint) {
    DeckWindow d = openDeck("# One mkslide\n\n<script>document.body.insertAdjacentHTML('beforeend','<p>mkscript</p>')"
                            "</script>\n\n<img src=\"missing.png\" onerror=\"this.insertAdjacentHTML('afterend',"
                            "'<p>mkhandler</p>')\">\n\n---\n\n# Two\n",
                            2);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    Alerts alerts;
    const QString target = scratchDir("pdf-scripts") + "/Deck.pdf";
    VTDeckMode::hooks().savePanel = [&](const QString&, const QString&, const QString&, bool*) { return target; };
    QSignalSpy finished(d.deck, &VTDeckMode::pdfExportFinished);
    d.deck->saveDeckPDF();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 60s));
    ASSERT_EQ(finished.at(0).at(0).toString(), "");
    QProcess pdftotext;
    pdftotext.start("pdftotext", {target, "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(testsupport::kEndsWithinMillis));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains("mkslide")) << text.toStdString();
    EXPECT_FALSE(text.contains("mkscript")) << text.toStdString();
    EXPECT_FALSE(text.contains("mkhandler")) << text.toStdString();
}

TEST(DeckPDF, PagesLookLikeTheSlidesWithoutTheFrontMatter) {
    const QByteArray text = "---\ndeck: true\ntheme: night\ntransition: fade\n---\n\n"
                            "# Harbour Lights\n\nThe keepers wrote it down.\n\n---\n\n# Second Slide\n\n"
                            "![lamp](lamp.png)\n";
    DeckWindow d = openDeck(text, 2, true);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    // The second slide's picture, beside the deck (the printed page loads it anew).
    QImage lamp(64, 48, QImage::Format_RGB32);
    lamp.fill(QColor(230, 160, 40));
    ASSERT_TRUE(lamp.save(QFileInfo(d.doc->fileURL().toLocalFile()).absolutePath() + "/lamp.png"));
    platform::WebView* view = d.window->webView();
    // The first slide is the heading and its paragraph: no rule, no settings.
    const QString first = evaluate(view, "document.querySelector('section[data-vt-slide=\"0\"]').textContent").toString();
    EXPECT_TRUE(first.contains("Harbour Lights")) << first.toStdString();
    EXPECT_FALSE(first.contains("deck:")) << first.toStdString();
    EXPECT_FALSE(first.contains("transition")) << first.toStdString();
    EXPECT_FALSE(evaluate(view, "!!document.querySelector('section[data-vt-slide=\"0\"] hr')").toBool());

    Alerts alerts;
    const QString target = scratchDir("night") + "/Night.pdf";
    VTDeckMode::hooks().savePanel = [&](const QString&, const QString&, const QString&, bool*) { return target; };
    QSignalSpy finished(d.deck, &VTDeckMode::pdfExportFinished);
    d.deck->saveDeckPDF();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 60s));
    ASSERT_EQ(finished.at(0).at(0).toString(), "");
    auto run = [](const QString& program, const QStringList& arguments) {
        QProcess p;
        p.start(program, arguments);
        EXPECT_TRUE(p.waitForFinished(testsupport::kEndsWithinMillis)) << program.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString words = run("pdftotext", {"-layout", target, "-"});
    EXPECT_TRUE(words.contains("Harbour Lights")) << words.toStdString();
    EXPECT_FALSE(words.contains("transition")) << words.toStdString();
    EXPECT_FALSE(words.contains("deck:")) << words.toStdString();
    // In the deck's own sans-serif letters, not the browser's default serif.
    const QString fonts = run("pdffonts", {target});
    EXPECT_FALSE(fonts.contains("Serif") || fonts.contains("Times")) << fonts.toStdString();

    // Page 1 drawn: the Night deck's dark ground, and its heading in large light letters.
    const QString png = scratchDir("nightpng") + "/page";
    run("pdftoppm", {"-f", "1", "-l", "1", "-r", "36", "-png", "-singlefile", target, png});
    const QImage page(png + ".png");
    ASSERT_FALSE(page.isNull());
    const QColor corner = page.pixelColor(3, 3);
    EXPECT_LT(corner.lightness(), 60) << corner.name().toStdString();
    int light = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixelColor(x, y).lightness() > 180) ++light;
    EXPECT_GT(light, page.width() * page.height() / 200) << light;
    // The heading is set large: its words stand at least 24 points high on the page.
    const QString boxes = run("pdftotext", {"-f", "1", "-l", "1", "-bbox", target, "-"});
    const QRegularExpression word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">Harbour</word>");
    const auto m = word.match(boxes);
    ASSERT_TRUE(m.hasMatch()) << boxes.toStdString();
    EXPECT_GT(m.captured(4).toDouble() - m.captured(2).toDouble(), 24.0) << boxes.toStdString();
    // The second page holds the slide's picture, at its own size.
    const QString images = run("pdfimages", {"-f", "2", "-l", "2", "-list", target});
    EXPECT_TRUE(images.contains(QRegularExpression("\\s64\\s+48\\s"))) << images.toStdString();
}

TEST(DeckPDF, FailuresKeepThePreviousFile) {
    const QString folder = scratchDir("fail");
    const QString target = writeFile(folder + "/Deck.pdf", "previous");
    struct Case {
        const char* name;
        QString html;
        QString failure;
        int readinessMs;  // small where it must run out, generous where the page must get ready
    };
    const std::vector<Case> cases = {
        {"never ready", "<html><body>no function</body></html>", "The deck could not be loaded.", 500},
        {"slide 3 missing",
         "<html><body><div class=\"vt-deck-pdf-page\">1</div><div class=\"vt-deck-pdf-page\">2</div></body></html>",
         "A slide could not be drawn.", 60000},
    };
    for (const Case& c : cases) {
        VTDeckPDFPrinter::setReadinessTimeoutMsForTesting(c.readinessMs);
        QString failure = "unset";
        VTDeckPDFPrinter printer({c.html, target, QUrl(), 200, 100, 5},
                                 [&](const QString& f) { failure = f; });
        printer.start();
        ASSERT_TRUE(waitUntil([&] { return failure != "unset"; }, 120s)) << c.name;
        EXPECT_EQ(failure, c.failure) << c.name;
        EXPECT_EQ(readFile(target), "previous") << c.name;
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Deck.pdf"});
    VTDeckPDFPrinter::setReadinessTimeoutMsForTesting(0);
}

TEST(DeckHTML, BundleExportWritesTheFolder) {
    DeckWindow d = openDeck("# One\n\n![p](pic.png)\n\n---\n\n# Two\n", 2);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    writeFile(QFileInfo(d.doc->fileURL().toLocalFile()).absolutePath() + "/pic.png", "png");
    Alerts alerts;
    const QString folder = scratchDir("html");
    VTDeckMode::hooks().savePanel = [&](const QString& title, const QString&, const QString&, bool* bundle) {
        EXPECT_EQ(title, "Save as HTML");
        if (bundle) *bundle = true;
        return folder + "/Talk.html";
    };
    QSignalSpy finished(d.deck, &VTDeckMode::htmlExportFinished);
    d.deck->saveDeckHTML();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 60s));
    EXPECT_EQ(finished.at(0).at(0).toString(), folder + "/Talk");
    const QString page = QString::fromUtf8(readFile(folder + "/Talk/index.html"));
    EXPECT_TRUE(page.contains("<div id=\"vt-deck-frame\" data-ratio=\"16:9\">")) << page.left(400).toStdString();
    EXPECT_TRUE(page.contains("data-vt-slide=\"1\""));
    EXPECT_TRUE(page.contains("src=\"assets/pic.png\""));
    EXPECT_EQ(readFile(folder + "/Talk/assets/pic.png"), "png");
    EXPECT_TRUE(alerts.messages.isEmpty()) << alerts.messages.join("\n").toStdString();
}

// The export commands hand a deck's saves over by name; each reaches the deck's own panel.
TEST(DeckMode, SavesHandedOverByTheExportCommandsReachTheDeck) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    QStringList titles;
    VTDeckMode::hooks().savePanel = [&](const QString& title, const QString&, const QString&, bool*) {
        titles << title;
        return QString();  // Cancel
    };
    for (const char* command : {"saveDeckPDF", "savePDF", "saveDeckHTML", "saveHTML:"})
        VTDocumentCommands::performWindowCommand(*d.doc, QString::fromLatin1(command));
    // Each asks the page for its slides first; the answers come in order.
    ASSERT_TRUE(waitUntil([&] { return titles.size() == 4; }, 60s)) << titles.join(", ").toStdString();
    EXPECT_EQ(titles, QStringList({"Save as PDF", "Save as PDF", "Save as HTML", "Save as HTML"}));
    VTDeckMode::resetHooks();
}

// While presenting, a save waits behind the deck's "Updated" button; the button loads it, and the
// next save waits again. The test's window is narrow: the controls wrap rather than leave the
// button outside the view.
TEST(DeckMode, ASaveWhilePresentingWaitsForTheUpdatedButton) {
    DeckWindow d = openDeck(kDeck, 3);
    ASSERT_TRUE(d.window && VTDeckRenderState::of(*d.doc).deckActive());
    VTDeckMode::hooks().screens = [] {
        return QList<VTDeckScreen>{{"A", QRect(0, 0, 800, 600)}, {"B", QRect(800, 0, 800, 600)}};
    };
    VTDeckMode::hooks().windowScreenName = [](QWidget*) { return QStringLiteral("B"); };
    VTDocumentCommands::performWindowCommand(*d.doc, QStringLiteral("presentDeck:"));
    ASSERT_TRUE(d.deck->presenting());
    ASSERT_TRUE(waitUntil([&] { return d.deck->audienceFinishedSerial() == d.deck->audienceLoadSerial(); }, 60s));
    platform::WebView* view = d.window->webView();
    const QString path = d.doc->fileURL().toLocalFile();
    const auto buttonShown = [&] {
        return evaluate(view, "(function(){var b=document.getElementById('vt-deck-update');"
                              "return !!b&&b.style.display!=='none';})()")
            .toBool();
    };
    const auto pageHas = [&](const char* text) {
        return evaluate(view, QStringLiteral("document.body.textContent.indexOf('%1')>=0").arg(text)).toBool();
    };

    for (const char* word : {"Changed", "Again"}) {
        QByteArray text = kDeck;
        text.replace("# One", QByteArray("# One ") + word);
        writeFile(path, text);
        ASSERT_TRUE(waitUntil([&] { return d.deck->updatePending() && buttonShown(); }, 60s)) << word;
        EXPECT_FALSE(pageHas(word));
        EXPECT_FALSE(d.deck->allowPendingReload());
        ASSERT_TRUE(previewtest::clickElement(*d.window, "#vt-deck-update"));
        EXPECT_TRUE(waitUntil([&] { return pageHas(word) && !d.deck->updatePending(); }, 60s))
            << word;
        EXPECT_TRUE(waitUntil([&] { return !d.deck->allowPendingReload(); }, 60s));
    }
    d.deck->endDeckPresent();
    VTDeckMode::resetHooks();
}

// Leaving deck mode, from the menu or with the page's Exit button, gives back the page as it
// was: headings at their own size, and no block marked as changed when nothing changed.
TEST(DeckMode, AfterExitThePageIsThePlainPreviewAgain) {
    MultiMarkdown::VTInstallProcessorServices();
    ASSERT_TRUE(g_schemes);
    VTPreviewWindow* window = VTPreviewWindow::open(writeFile(scratchDir() + "/exit.md", kDeck));
    ASSERT_TRUE(window);
    window->resize(1000, 700);
    window->show();
    MarkdownDocument* doc = window->document();
    platform::WebView* view = window->webView();
    ASSERT_TRUE(waitUntil([&] { return VTPageReadiness::of(*doc).previewContentLoaded() &&
                                       evaluate(view, "typeof Vantry!=='undefined'&&!!document.querySelector('#wrapper h1')").toBool(); }, 60s));
    const QString look = "(function(){var h=document.querySelector('#wrapper h1');var r=h.getBoundingClientRect();"
                         "return getComputedStyle(h).fontSize+' '+Math.round(r.height)+' markers '+"
                         "document.querySelectorAll('#wrapper ins.diff-marker, #wrapper .vt-first-change, #vtdiff').length;})()";
    const QString before = evaluate(view, look).toString();
    VTDeckMode* deck = VTDeckMode::forDocument(doc);
    for (const bool withButton : {false, true}) {
        deck->toggleDeck();
        ASSERT_TRUE(waitUntil([&] { return VTDeckRenderState::of(*doc).deckActive() &&
                                           evaluate(view, "window.Vantry&&Vantry.deck.isActive()").toBool() &&
                                           doc->renderTexts().html().contains("data-vt-slide"); }, 60s));
        if (withButton) {
            // The page's own Exit button, clicked as the user does once the deck's controls are
            // up. The page entered first gives way to the deck's render, so a click can meet a
            // page on its way out: as a user would, the test clicks again until the deck leaves.
            // (A click run inside the page would lose its answer to the exit's render.)
            const auto exitShown = [&] {
                return evaluate(view, "(function(){var b=document.querySelector('#vt-deck-controls button:last-child');"
                                      "return !!b&&b.textContent==='Exit';})()").toBool();
            };
            ASSERT_TRUE(waitUntil(exitShown, 60s));
            ASSERT_TRUE(waitUntil([&] {
                if (!VTDeckRenderState::of(*doc).deckActive()) return true;
                if (exitShown()) previewtest::clickElement(*window, "#vt-deck-controls button:last-child");
                return waitUntil([&] { return !VTDeckRenderState::of(*doc).deckActive(); }, 5s);
            }, 60s));
        } else {
            deck->toggleDeck();
        }
        EXPECT_TRUE(waitUntil([&] { return !VTDeckRenderState::of(*doc).deckActive(); }, 60s)) << withButton;
        EXPECT_TRUE(waitUntil([&] { return !evaluate(view, "Vantry.deck.isActive()").toBool(); }, 60s));
        // The render that leaving asks for has made the plain page again.
        ASSERT_TRUE(waitUntil([&] { return !doc->renderTexts().html().contains("data-vt-slide"); }, 60s)) << withButton;
        EXPECT_FALSE(doc->renderTexts().html().contains("<ins class=\"diff-marker\"")) << withButton;
        EXPECT_TRUE(waitUntil([&] { return VTPageReadiness::of(*doc).previewContentLoaded() &&
                                           evaluate(view, look).toString() == before; }, 20s))
            << withButton << " " << before.toStdString() << " / " << evaluate(view, look).toString().toStdString();
    }
    previewtest::closeWindow(window);
}
