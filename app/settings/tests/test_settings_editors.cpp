#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/classic_editor/KBLinedJSONView.h"
#include "app/classic_editor/KBLinedTextView.h"
#include "app/classic_editor/VTScriptSyntaxCheck.h"
#include "app/settings/VTKeywordTextField.h"
#include "app/settings/VTSettingsTextEditors.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "tests/support/TimeBounds.h"

namespace {

platform::UserDefaults& d() {
    return platform::UserDefaults::standardUserDefaults();
}

constexpr int kPageWaitMs = testsupport::kEndsWithinMillis;

// The page's text, read synchronously.
QVariant evaluate(platform::WebView* view, const QString& script) {
    QVariant result;
    bool done = false;
    view->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kPageWaitMs)) return QVariant();
    return result;
}

bool waitForLoad(VTSettingsCodeMirrorEditorView& editor) {
    return QTest::qWaitFor([&] { return editor.isLoaded(); }, kPageWaitMs);
}

}  // namespace

TEST(LinedTextViews, JSONCheckParsesAndNeverRuns) {
    EXPECT_TRUE(KBLinedJSONView::jsonSyntaxIsValid(QStringLiteral("\"key\":\n  \"value\"")));
    EXPECT_TRUE(KBLinedJSONView::jsonSyntaxIsValid(QStringLiteral("{\"a\": [1, 2]}")));
    EXPECT_TRUE(KBLinedJSONView::jsonSyntaxIsValid(QStringLiteral("\u201Ckey\u201D: 1")));
    EXPECT_FALSE(KBLinedJSONView::jsonSyntaxIsValid(QStringLiteral("\"key\": \"unclosed")));
    EXPECT_FALSE(KBLinedJSONView::jsonSyntaxIsValid(QStringLiteral("\"a\": 1 \"b\": 2")));

    // Text that would set a global when run is only parsed.
    QStringList globals;
    EXPECT_TRUE(KBLinedJSONView::jsonSyntaxIsValid(QStringLiteral("\"a\": (globalThis.vtRan = 1)"), &globals));
    EXPECT_FALSE(globals.contains("vtRan"));
    EXPECT_TRUE(KBLinedJSONView::jsonSyntaxIsValid(QStringLiteral("}), globalThis.vtRan = 2, ({"), &globals));
    EXPECT_FALSE(globals.contains("vtRan"));
    EXPECT_TRUE(VTScriptSyntaxIsValid(QStringLiteral("globalThis.vtRan = 1"), &globals));
    EXPECT_FALSE(globals.contains("vtRan"));

    KBLinedJSONView view;
    view.setPlainText(QStringLiteral("\"key\":\n\"value\""));
    EXPECT_TRUE(view.textIsValid());
    EXPECT_NE(view.currentTextColor(), QColor(255, 0, 0));
    view.setPlainText(QStringLiteral("\"key\": \"unclosed"));
    EXPECT_FALSE(view.textIsValid());
    EXPECT_EQ(view.currentTextColor(), QColor::fromRgbF(1, 0, 0, 1));
}

TEST(LinedTextViews, KeysOfTheJSONAndKeywordViews) {
    QWidget window;
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    auto* json = new KBLinedJSONView(&window);
    auto* keywords = new VTKeywordTextField(&window);
    auto* after = new QPushButton(QStringLiteral("after"), &window);
    QWidget::setTabOrder(before, json);
    QWidget::setTabOrder(json, keywords);
    QWidget::setTabOrder(keywords, after);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));

    json->setFocus();
    QTest::keyClick(json, Qt::Key_Tab);
    EXPECT_EQ(json->toPlainText(), "\t");
    EXPECT_TRUE(json->hasFocus());
    QTest::keyClick(json, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());

    keywords->setFocus();
    QTest::keyClick(keywords, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    EXPECT_TRUE(keywords->toPlainText().isEmpty());
    EXPECT_EQ(keywords->font().family(), "Helvetica");
    EXPECT_EQ(keywords->font().pointSizeF(), 15);

    // Escape closes the popover that shows the view.
    QWidget popover(nullptr, Qt::Popup);
    auto* inPopover = new KBLinedJSONView(&popover);
    inPopover->setParentPopover(&popover);
    popover.show();
    inPopover->setFocus();
    QTest::keyClick(inPopover, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
}

TEST(LinedTextViews, RuledLinesAndTheFaintPicture) {
    // One line under each fragment, then on every line height to the bottom.
    const QList<int> lines =
        KBLinedTextView::ruledLinePositions({QRectF(0, 0, 100, 18), QRectF(0, 18, 100, 18)}, QRectF(0, 0, 100, 80), 20);
    EXPECT_EQ(lines, (QList<int>{18, 36, 54, 72, 90}));
    // A picture keeps its shape: as high as the area, centred; too wide, as wide and centred down.
    EXPECT_EQ(KBLinedTextView::imageRectInArea(QSizeF(50, 100), QRectF(0, 0, 200, 100)), QRectF(75, 0, 50, 100));
    EXPECT_EQ(KBLinedTextView::imageRectInArea(QSizeF(400, 100), QRectF(0, 0, 200, 100)), QRectF(0, 25, 200, 50));

    VTKeywordTextField view;
    view.resize(200, 120);
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    view.setImage(picture);
    view.grab();
    EXPECT_TRUE(view.lastRuledLines().isEmpty());
    EXPECT_FALSE(view.lastImageRect().isEmpty());
    view.setDrawsLinesAndImage(true);
    view.grab();
    EXPECT_FALSE(view.lastRuledLines().isEmpty());
    view.setImage(QImage());
    view.setDrawsLinesAndImage(false);
    view.grab();
    EXPECT_FALSE(view.lastRuledLines().isEmpty());
}

TEST(SettingsEditors, TextEditorsStoreEveryChange) {
    d().setObject(QStringLiteral("first"), "multiKey");
    VTSettingsMultilineEditorView multi(QStringLiteral("multiKey"), 80);
    EXPECT_EQ(multi.textView()->toPlainText(), "first");
    EXPECT_EQ(multi.textView()->height(), 80);
    int changes = 0;
    multi.onTextChange = [&] { ++changes; };
    multi.textView()->moveCursor(QTextCursor::End);
    multi.textView()->insertPlainText(QStringLiteral(" line"));
    EXPECT_EQ(d().stringForKey("multiKey"), "first line");
    EXPECT_EQ(changes, 1);
    d().setObject(QStringLiteral("elsewhere"), "multiKey");
    multi.reloadFromDefaults();
    EXPECT_EQ(multi.textView()->toPlainText(), "elsewhere");
    EXPECT_EQ(changes, 1);  // a reload is not an edit

    VTSettingsJSONEditorView json(QStringLiteral("jsonKey"), 60);
    EXPECT_TRUE(json.textView()->toPlainText().isEmpty());
    json.textView()->insertPlainText(QStringLiteral("\"a\": \"open"));
    EXPECT_EQ(d().stringForKey("jsonKey"), "\"a\": \"open");  // stored though it does not parse
    EXPECT_FALSE(json.textView()->textIsValid());
}

TEST(SettingsEditors, CSSEditorRoundTripsThroughTheRealPage) {
    ASSERT_FALSE(VTSettingsCodeMirrorEditorView::pagePath().isEmpty());
    // Line breaks of every kind come back as line feeds; nothing else changes.
    const QString value = QStringLiteral("a { content: \"\\\\\" }\r\nb {}\rc\u2028</script><b>\n");
    const QString shown = QStringLiteral("a { content: \"\\\\\" }\nb {}\nc\u2028</script><b>\n");
    d().setObject(value, "cssKey");
    VTSettingsCodeMirrorEditorView editor(QStringLiteral("cssKey"), true, 200);
    int changes = 0;
    editor.onTextChange = [&] { ++changes; };
    editor.resize(400, 200);
    editor.show();
    ASSERT_TRUE(waitForLoad(editor));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(editor.webView(), "window.editor.state.doc.toString()").toString() == shown; },
        kPageWaitMs));
    EXPECT_EQ(evaluate(editor.webView(), "document.body.getAttribute('data-language')").toString(), "css");
    // Loading the value was not reported as an edit.
    QTest::qWait(200);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(d().stringForKey("cssKey"), value);

    // Several quick edits end with the final text stored once more.
    for (const char* piece : {"x", "y", "z"})
        evaluate(editor.webView(), QStringLiteral("(function(){var t=document.getElementById('text');"
                                                  "t.value += '%1'; t.dispatchEvent(new Event('input'));})()")
                                       .arg(QLatin1String(piece)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return d().stringForKey("cssKey") == shown + "xyz"; }, kPageWaitMs));
    EXPECT_GE(changes, 1);

    // Loading the stored text again (every defaults change refreshes the rows) keeps the caret.
    evaluate(editor.webView(), "document.getElementById('text').setSelectionRange(3, 3)");
    editor.loadTextFromDefaults();
    // The replacement runs in the page after the flag is set, and clears the flag.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(editor.webView(), "window.suppressNextCodeEdit === false").toBool(); }, kPageWaitMs));
    EXPECT_EQ(evaluate(editor.webView(), "document.getElementById('text').selectionStart").toInt(), 3);

    // Read-only while disabled.
    editor.setEditable(false);
    EXPECT_EQ(evaluate(editor.webView(), "document.getElementById('text').readOnly").toBool(), true);
    editor.setEditable(true);
    EXPECT_EQ(evaluate(editor.webView(), "document.getElementById('text').readOnly").toBool(), false);
}

TEST(SettingsEditors, CSSEditorTakesAMegabyteAndDropsOvertakenReads) {
    const QString big = QString(1024 * 1024, u'a');
    d().setObject(big, "bigCSS");
    VTSettingsCodeMirrorEditorView editor(QStringLiteral("bigCSS"), true, 100);
    editor.show();
    ASSERT_TRUE(waitForLoad(editor));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(editor.webView(), "window.editor.state.doc.length").toLongLong() == big.size(); },
        kPageWaitMs));

    // Only the newest of two reads stores; both completions run.
    d().setObject(QStringLiteral("changed"), "bigCSS");
    int completions = 0;
    editor.flushText([&] { ++completions; });
    const qint64 first = editor.editGeneration();
    editor.flushText([&] { ++completions; });
    EXPECT_EQ(editor.editGeneration(), first + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions == 2; }, kPageWaitMs));
    EXPECT_EQ(d().stringForKey("bigCSS").size(), big.size());
}

TEST(SettingsEditors, PopoverEditorsCloseAfterTheirTextIsStored) {
    // JSON: the popover holds 36 + h + 44; Escape closes it, every keystroke was stored.
    VTSettingsPopoverEditorTriggerView json(QStringLiteral("popJSON"), VTSettingsPopoverEditorStyle::json,
                                            QStringLiteral("Edit"), QStringLiteral("Title"), 120);
    json.show();
    json.openEditor();
    ASSERT_TRUE(json.popover() && json.popover()->isVisible());
    EXPECT_EQ(json.popover()->size(), QSize(400, 36 + 120 + 44));
    QTest::keyClicks(json.jsonEditor()->textView(), QStringLiteral("\"k\": 1"));
    EXPECT_EQ(d().stringForKey("popJSON"), "\"k\": 1");
    QTest::keyClick(json.jsonEditor()->textView(), Qt::Key_Escape);
    EXPECT_FALSE(json.popover()->isVisible());
    // A second open shows what is stored now.
    d().setObject(QStringLiteral("\"other\": 2"), "popJSON");
    json.openEditor();
    EXPECT_EQ(json.jsonEditor()->textView()->toPlainText(), "\"other\": 2");
    json.closePopover();
    EXPECT_FALSE(json.popover()->isVisible());

    // CSS for "additionalCSS": a close request reads the page back, saves and refreshes, then closes.
    // The web engine's first start in a process changes the application's active state, and Qt
    // closes open popups on that; in the app it started long before, with the first preview.
    VTSettingsCodeMirrorEditorView engine(QStringLiteral("engineStartKey"), true, 50);
    engine.show();
    ASSERT_TRUE(waitForLoad(engine));
    int refreshes = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("preferencesUpdatedNotification"), [&](const platform::Notification&) { ++refreshes; });
    d().setObject(QStringLiteral("p {}"), "additionalCSS");
    VTSettingsPopoverEditorTriggerView css(QStringLiteral("additionalCSS"), VTSettingsPopoverEditorStyle::css,
                                           QStringLiteral("Edit"), QStringLiteral("CSS"), 150);
    css.show();
    css.openEditor();
    ASSERT_TRUE(css.cssEditor());
    ASSERT_TRUE(waitForLoad(*css.cssEditor()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(css.cssEditor()->webView(), "window.editor.state.doc.toString()").toString() == "p {}"; },
        kPageWaitMs));
    evaluate(css.cssEditor()->webView(), "document.getElementById('text').value = 'p { color: red }'");
    css.popover()->close();  // as a click outside would
    EXPECT_TRUE(css.popover()->isVisible());  // not before the text is read back
    ASSERT_TRUE(QTest::qWaitFor([&] { return !css.popover()->isVisible(); }, kPageWaitMs));
    EXPECT_EQ(d().stringForKey("additionalCSS"), "p { color: red }");
    EXPECT_EQ(refreshes, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// An editor closed while its text is still on its way into the page (the settings window shut
// as it opens) goes without a crash: the page answered the pending call into a view half gone.
TEST(SettingsEditors, AnEditorClosedAsItsTextGoesInEndsCleanly) {
    d().setObject(QStringLiteral("p { margin: 0 }"), "closedEarlyCSS");
    for (int round = 0; round < 2; ++round) {
        auto* editor = new VTSettingsCodeMirrorEditorView(QStringLiteral("closedEarlyCSS"), true, 50);
        editor->show();
        ASSERT_TRUE(waitForLoad(*editor));
        delete editor;
    }
    EXPECT_EQ(d().stringForKey("closedEarlyCSS"), "p { margin: 0 }");
}

TEST(SettingsEditors, FocusRingFadesAfterItsTime) {
    QWidget parent;
    auto* ring = new VTSettingsFocusRingView(QRect(0, 0, 50, 20), &parent);
    QPointer<VTSettingsFocusRingView> alive(ring);
    ring->flash();
    const QList<QTimer*> first = ring->findChildren<QTimer*>();
    ASSERT_EQ(first.size(), 1);
    QPointer<QTimer> firstCountdown(first.front());
    // A second flash restarts the whole 2.5 s: the first countdown is gone, a full one runs.
    ring->flash();
    EXPECT_TRUE(firstCountdown.isNull());
    const QList<QTimer*> second = ring->findChildren<QTimer*>();
    ASSERT_EQ(second.size(), 1);
    EXPECT_TRUE(second.front()->isActive());
    EXPECT_TRUE(second.front()->isSingleShot());
    EXPECT_EQ(second.front()->interval(), 2500);
    EXPECT_DOUBLE_EQ(ring->opacity(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 60000));
}
