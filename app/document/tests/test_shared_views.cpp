/*
 * Drives the shared widgets and small value classes of the document window and checks the state
 * they report. Widgets get synthetic mouse, key, drag and resize events, sent straight to them or
 * through QTest, so a test needs no real pointer. Some state outlives a single object: the alert
 * on screen and the alerts waiting behind it, the preferences handler of the mono field, the
 * clipboard and the user defaults. Tests that touch these set what they need first, and the order
 * of calls within a test matters.
 */
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/document/MPHTMLNode.h"
#include "app/document/VTCollapseToolbarView.h"
#include "app/document/VTPopoverAlert.h"
#include "app/document/VTSharedTextFields.h"
#include "app/document/VTSharedViews.h"
#include "app/document/VTValueFormatters.h"
#include "app/document/VTWindowTitleBar.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;

TEST(SharedPanels, PanelIsClosableOnlyWhateverIsAsked) {
    // The constructor is asked for a titled, resizable, deferred panel with backing type 2, and
    // none of that is kept: the mask becomes Closable alone, the backing 0 and deferral off.
    VTNSPanel panel(VTNSPanel::Titled | VTNSPanel::Resizable, 2, true);
    EXPECT_EQ(panel.styleMask(), unsigned(VTNSPanel::Closable));
    EXPECT_EQ(panel.backingType(), 0);
    EXPECT_FALSE(panel.isDeferred());
    EXPECT_TRUE(panel.hasTitleBar());
    EXPECT_TRUE(panel.isExcludedFromWindowsMenu());
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(panel.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(SharedPanels, MiniPanelTransparentizeTogglesAndSpinnerRuns) {
    VTMiniPanel panel;
    // The same call switches both ways: the first drops the alpha to 0.75 and removes the border,
    // the second brings both back.
    panel.transparentize();
    EXPECT_DOUBLE_EQ(panel.alphaValue(), 0.75);
    EXPECT_TRUE(panel.isBorderless());
    panel.transparentize();
    EXPECT_DOUBLE_EQ(panel.alphaValue(), 1.0);
    EXPECT_FALSE(panel.isBorderless());
    panel.toggleProgressSpinner(true);
    EXPECT_TRUE(panel.spinnerRunning());
    panel.toggleProgressSpinner(false);
    EXPECT_FALSE(panel.spinnerRunning());
    // The label is narrowed to 60 pixels before the title is set, because the title is cut to the
    // label's width; 200 letters cannot fit, so the text ends in an ellipsis (U+2026).
    panel.docTitle()->resize(60, 20);
    panel.setDocumentTitle(QString(200, QLatin1Char('w')));
    EXPECT_TRUE(panel.docTitle()->text().endsWith(QChar(0x2026)));
}

TEST(SharedPanels, LightsFillByStateAndClickCallsHandler) {
    TrafficLightView light;
    light.resize(20, 20);
    light.setColor(Qt::red);
    // A new light is disabled and fills with pale grey whatever its colour; the red set above is
    // kept and shows once the light is enabled.
    EXPECT_EQ(light.fillColor(), QColor::fromRgbF(0.9f, 0.9f, 0.9f));
    light.setEnabled(true);
    EXPECT_EQ(light.fillColor(), QColor(Qt::red));
    int toggles = 0;
    light.setToggleHandler([&] { ++toggles; });
    QTest::mouseClick(&light, Qt::LeftButton);
    EXPECT_EQ(toggles, 1);

    PhaseLightView phase;
    // No colour is given here, so this is the fill a selected phase light has by itself.
    phase.setSelected(true);
    EXPECT_EQ(phase.fillColor(), QColor(Qt::gray));
}

TEST(SharedPanels, PopoverAlertAnswersByButtonAndDisplacedAlertsWait) {
    QWidget host;
    host.resize(300, 200);
    host.show();
    // Neither alert has a parent, and both are still used after being answered, so the test frees
    // them itself at the end.
    auto* first = new VTPopoverAlert;
    first->setMessageText("First");
    for (const char* t : {"One", "Two", "Three"}) first->addButtonWithTitle(t);
    // Zero stands for "not answered": real answers start at 1000, so the two cannot be confused.
    int firstAnswer = 0;
    first->runAsPopoverForView(&host, [&](int r) { firstAnswer = r; });
    EXPECT_EQ(VTPopoverAlert::alertOnScreen(), first);

    // A second alert displaces the first without answering it.
    auto* second = new VTPopoverAlert;
    second->addButtonWithTitle("OK");
    int secondAnswer = 0;
    second->runAsPopoverForView(&host, VTPopoverAlert::Edge::MinX, [&](int r) { secondAnswer = r; });
    EXPECT_EQ(VTPopoverAlert::alertOnScreen(), second);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(firstAnswer, 0);
    ASSERT_EQ(VTPopoverAlert::waitingAlerts().size(), 1);
    // The answer is 1000 plus the button's place in the order of adding. "OK" is at index 0 and
    // gives 1000; "Three", at index 2 of the first alert, gives 1002.
    second->buttons().at(0)->click();
    EXPECT_EQ(secondAnswer, 1000);
    // Answering the second alert does not bring the first one back. It stays in the waiting list
    // until checkForPreviouslyShownAlerts is called.
    EXPECT_EQ(VTPopoverAlert::alertOnScreen(), nullptr);

    VTPopoverAlert::checkForPreviouslyShownAlerts();
    EXPECT_EQ(VTPopoverAlert::alertOnScreen(), first);
    EXPECT_TRUE(first->isVisible());
    QTest::mouseClick(first->buttons().at(2), Qt::LeftButton);
    EXPECT_EQ(firstAnswer, 1002);
    EXPECT_TRUE(VTPopoverAlert::waitingAlerts().isEmpty());
    delete first;
    delete second;
}

TEST(SharedFormatters, TransformsHaveTheirFixedValues) {
    FontSizeTransform font;
    WholeNumberTransform whole;
    struct Case {
        // A plain function pointer, so that forward and reverse calls on either transform fit one
        // table. The lambdas below convert to it only because they capture nothing; that is why
        // each takes both transforms and uses one.
        QVariant (*run)(const FontSizeTransform&, const WholeNumberTransform&, const QVariant&);
        QVariant in;
        QVariant out;
    };
    auto fontFwd = [](const FontSizeTransform& f, const WholeNumberTransform&, const QVariant& v) {
        return f.transformedValue(v);
    };
    auto fontRev = [](const FontSizeTransform& f, const WholeNumberTransform&, const QVariant& v) {
        return f.reverseTransformedValue(v);
    };
    auto wholeFwd = [](const FontSizeTransform&, const WholeNumberTransform& w, const QVariant& v) {
        return w.transformedValue(v);
    };
    // Missing input has its own fallback in each transform: 9 points for the font and 600.0 for
    // the whole number. A negative number is not treated as missing: -3 gives 300.0, while 42
    // passes through as 42.0.
    const Case cases[] = {
        {fontFwd, 14, QStringLiteral("14pt")},
        {fontRev, QStringLiteral("14pt"), 14},
        {fontFwd, QVariant(), QStringLiteral("9pt")},
        {fontRev, QVariant(), 9},
        {wholeFwd, -3, 300.0},
        {wholeFwd, QVariant(), 600.0},
        {wholeFwd, 42, 42.0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(font, whole, c.in), c.out) << c.in.toString().toStdString();
    // The reverse direction replaces negative numbers in the same way, so -1 also comes back as
    // 300.0.
    EXPECT_EQ(whole.reverseTransformedValue(-1), QVariant(300.0));
}

TEST(SharedFormatters, FixedFormattersKeepTheirSettingsAndBounds) {
    VTOffsetNumberFormatter offset;
    VTPixelWidthFormatter pixels;
    EXPECT_EQ(offset.formatterBehavior(), 1040);
    EXPECT_EQ(offset.roundingMode(), VTFixedNumberFormatter::RoundDown);
    EXPECT_FALSE(offset.isLenient());
    EXPECT_TRUE(pixels.isLenient());
    // Numbers out of bounds give no value instead of being clamped: 3 is taken, while 11 and -6
    // are refused.
    EXPECT_EQ(offset.numberForString("3"), 3.0);
    EXPECT_EQ(offset.numberForString("11"), std::nullopt);
    EXPECT_EQ(offset.numberForString("-6"), std::nullopt);
    EXPECT_EQ(offset.numberForString(" 3"), std::nullopt);  // not lenient
    EXPECT_EQ(offset.stringForNumber(4.9), "4");             // rounds down
    // The lenient formatter ignores the spaces around 1200. Leniency does not widen the bounds, so
    // 299 is still refused.
    EXPECT_EQ(pixels.numberForString(" 1200 "), 1200.0);
    EXPECT_EQ(pixels.numberForString("299"), std::nullopt);
}

TEST(SharedFormatters, TimerMeasuresEndMinusStart) {
    MDTimer timer;
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'000'000, QTimeZone::utc());
    // Setting both ends by hand makes the result exact: 90,000 ms apart is 90 s, or 1.5 minutes.
    timer.setStart(t0);
    timer.setEnd(t0.addMSecs(90'000));
    EXPECT_DOUBLE_EQ(timer.timeElapsedInSeconds(), 90.0);
    EXPECT_DOUBLE_EQ(timer.timeElapsedInMilliseconds(), 90'000.0);
    EXPECT_DOUBLE_EQ(timer.timeElapsedInMinutes(), 1.5);
    timer.startTimer();
    timer.stopTimer();
    // A start and stop in a row may fall within the same millisecond, so only a negative result
    // would be wrong.
    EXPECT_GE(timer.timeElapsedInSeconds(), 0.0);
}

TEST(SharedTextFields, IntegerFieldTakesDigitsOnlyAndRefusesOtherText) {
    VTNumberTextField field;
    EXPECT_EQ(field.text(), "200");
    field.clear();
    // Typing is filtered key by key, so the "a" is dropped and the digits around it stay.
    QTest::keyClicks(&field, "1a2");
    EXPECT_EQ(field.text(), "12");
    // setText goes past the key filter, which is how bad text gets into the field here. endEditing
    // is the second check and refuses it.
    field.setText("12a");
    EXPECT_FALSE(field.endEditing());
    field.clear();
    // An empty field is not refused: ending the edit puts the default 200 back.
    EXPECT_TRUE(field.endEditing());
    EXPECT_EQ(field.text(), "200");
    field.clear();
    QApplication::clipboard()->setText("123");
    field.paste();
    EXPECT_EQ(field.text(), "123");
    // A paste is taken whole or not at all. If only the "4" of "4x" were kept, the field would
    // read 1234 instead of 123.
    QApplication::clipboard()->setText("4x");
    field.paste();
    EXPECT_EQ(field.text(), "123");
    EXPECT_TRUE(field.endEditing());
    EXPECT_EQ(field.lastValidValue(), 123);
}

TEST(SharedTextFields, DropPutsTheFirstPathIntoTheField) {
    VTDragDropTextField field;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/data/one.md"), QUrl::fromLocalFile("/data/two.md")});
    // The drag is played by hand as an enter and then a drop. The enter turns dragIsOver on and
    // the drop must turn it off again, or the field would go on looking like a target.
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(field.dragIsOver());
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &drop);
    EXPECT_EQ(field.text(), "/data/one.md");
    EXPECT_FALSE(field.dragIsOver());

    // Data without URLs is refused on entering, before any drop can happen.
    QMimeData text;
    text.setText("plain");
    QDragEnterEvent other(QPoint(2, 2), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &other);
    EXPECT_FALSE(other.isAccepted());
}

TEST(SharedTextFields, MonoFieldRulesEmptyTextByLineHeightAndMovesFocusOnEscape) {
    QWidget host;
    auto* mono = new VTMonoTextField(&host);
    auto* next = new QLineEdit(&host);
    mono->resize(200, 100);
    host.show();
    // The face the font resolves to on this machine, not only the font's wish.
    EXPECT_TRUE(QFontInfo(mono->font()).fixedPitch()) << QFontInfo(mono->font()).family().toStdString();
    // The field is still empty, so the rules cannot come from lines of text; they are spaced by
    // the font's line height. Two positions are needed to measure one gap.
    const QList<double> ys = mono->ruledLinePositions(QRect(0, 0, 200, 60));
    ASSERT_GE(ys.size(), 2);
    EXPECT_NEAR(ys[1] - ys[0], QFontMetricsF(mono->font()).lineSpacing(), 0.01);

    int dirty = 0;
    // The handler is shared by all mono fields and refers to a local counter, so it has to be
    // cleared before the test returns; a later edit would otherwise write to a variable that is
    // gone.
    VTMonoTextField::setPreferencesDirtyHandler([&] { ++dirty; });
    mono->setFocus();
    QTest::keyClicks(mono, "ab");
    // Each edit reports once, so two keys give 2. With updates turned off, the third key changes
    // the text but not the count.
    EXPECT_EQ(dirty, 2);
    mono->setUpdatesPreferences(false);
    QTest::keyClicks(mono, "c");
    EXPECT_EQ(dirty, 2);
    // Qt gives keyboard focus only within the active window, so the host is activated before
    // Escape is expected to move it.
    QApplication::setActiveWindow(&host);
    QTest::keyClick(mono, Qt::Key_Escape);
    EXPECT_EQ(mono->toPlainText(), "abc");
    // Where the focus lands can depend on the window system, so it is enough that the mono field
    // no longer has it.
    EXPECT_TRUE(next->hasFocus() || !mono->hasFocus());
    VTMonoTextField::setPreferencesDirtyHandler({});
}

TEST(SharedWindows, TitleBarViewKeepsItsSideAsTheWindowResizes) {
    QMainWindow window;
    window.resize(600, 400);
    auto* left = new QWidget;
    left->resize(40, 16);
    auto* right = new QWidget;
    right->resize(40, 16);
    // The starting x decides which side is kept. At 68 in a window 600 wide the view stays 68 from
    // the left. At 400 it keeps its distance from the right, 600 - 400 = 200, so at a width of 800
    // it moves to 800 - 200 = 600.
    VTWindowTitleBar::addViewToTitleBar(&window, left, 68);
    VTWindowTitleBar::addViewToTitleBar(&window, right, 400);
    // Adding a view makes it a child of the window, which then deletes it; the test must not.
    EXPECT_EQ(left->parentWidget(), &window);
    window.show();
    window.resize(800, 400);
    QApplication::processEvents();
    EXPECT_EQ(left->x(), 68);
    EXPECT_EQ(right->x(), 600);
    EXPECT_GE(VTWindowTitleBar::heightOfTitleBar(&window), 0);
}

namespace {

// Counts the requests and changes nothing, so what the strip reports afterwards is its own state.
struct ToolbarRecorder : VTCollapseToolbarViewDelegate {
    int shows = 0;
    int hides = 0;
    void showToolbar() override { ++shows; }
    void hideToolbar() override { ++hides; }
};

void moveTo(QWidget* w, QPoint p) {
    // No button is held, so this is hovering and not a drag. The event goes straight to the
    // widget, and the real pointer plays no part.
    QMouseEvent move(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST(SharedWindows, CollapseToolbarRevealsFromTheBottomZoneAndHidesAfterADelay) {
    platform::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("toolbarHidden"));
    VTCollapseToolbarView strip;
    strip.resize(400, 40);
    QResizeEvent resized(QSize(400, 40), QSize());  // delivered at once, without showing it
    QApplication::sendEvent(&strip, &resized);
    ToolbarRecorder rec;
    strip.setDelegate(&rec);
    // With the toolbar hidden only the lowest 12 pixels react: the strip is 40 high, so the zone
    // starts at 40 - 12 = 28. A y of 20 is above it and 35 is inside.
    EXPECT_EQ(strip.trackingRect(), QRect(0, 28, 400, 12));
    EXPECT_EQ(strip.mask(), QRegion(0, 28, 400, 12));  // clicks above pass through

    moveTo(&strip, QPoint(50, 20));  // above the zone
    EXPECT_EQ(rec.shows, 0);
    moveTo(&strip, QPoint(50, 35));
    EXPECT_EQ(rec.shows, 1);
    EXPECT_TRUE(strip.hoverRevealed());
    // Once revealed, the whole strip counts, so the pointer can move up onto the toolbar without
    // leaving the zone.
    EXPECT_EQ(strip.trackingRect(), QRect(0, 0, 400, 40));

    // Leaving and coming back in time keeps it.
    leave(&strip);
    // Leaving only starts the delay; nothing is hidden yet, and a move back over the strip calls
    // it off.
    EXPECT_TRUE(strip.hidePending());
    moveTo(&strip, QPoint(50, 10));
    EXPECT_FALSE(strip.hidePending());
    EXPECT_EQ(rec.shows, 2);  // coming back asks again
    leave(&strip);
    EXPECT_TRUE(testsupport::waitUntil([&] { return rec.hides == 1; }, 60s));
    EXPECT_FALSE(strip.hoverRevealed());

    // Deck mode: entering does nothing.
    strip.setDeckHidden(true);
    // The same point revealed the toolbar earlier, so the unchanged count of 2 is due to deck mode
    // alone.
    moveTo(&strip, QPoint(50, 35));
    EXPECT_EQ(rec.shows, 2);
}

TEST(SharedWindows, CollapseToolbarIgnoresThePointerWhileTheToolbarShows) {
    VTCollapseToolbarView strip;
    strip.resize(400, 40);
    ToolbarRecorder rec;
    strip.setDelegate(&rec);
    // With the toolbar showing, the strip tracks its full area, yet moving over it asks for
    // nothing and leaving it starts no delay.
    EXPECT_EQ(strip.trackingRect(), QRect(0, 0, 400, 40));
    moveTo(&strip, QPoint(50, 5));
    leave(&strip);
    EXPECT_EQ(rec.shows, 0);
    EXPECT_FALSE(strip.hidePending());
}

TEST(MiniParserRecords, AttributeComparesNamesIgnoringCaseAndPlainNodeHasNoText) {
    const MPHTMLAttribute a = MPHTMLAttribute::attributeWithName("CLASS", "x");
    EXPECT_TRUE(a.compareName("class"));
    EXPECT_FALSE(a.compareName("id"));
    EXPECT_EQ(a.attributeValue(), "x");
    MPHTMLTextNode text("Hello ");
    EXPECT_EQ(text.stringValue(), "Hello ");
    MPHTMLNode plain;
    // A plain node throws instead of returning an empty string, so callers must know which kind of
    // node they hold. The cast to void only drops the unused result.
    EXPECT_THROW((void)plain.stringValue(), MPUnrecognizedOperation);
}
