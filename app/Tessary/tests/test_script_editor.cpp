// The script editor in a real headless web view with the application's code-editor page: text
// in and out, the interpreter and its language, saving on close, and the rules window with its
// script popover open.
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/Tessary/VTScriptEditorViewController.h"
#include "app/Tessary/VTTessaryActionsTableView.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/Tessary/VTTessaryShortcutController.h"
#include "app/Tessary/VTTessaryWindowController.h"
#include "app/Tessary/tests/ActionRowSupport.h"
#include "platform/ui/WebView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

// Upper bound for the waits on the page. qWaitFor returns as soon as its condition holds, so the
// full time is spent only on a condition that never comes true.
constexpr int kPageWaitMs = testsupport::kEndsWithinMillis;

// Polls while events keep being processed, which the page needs in order to load at all; false
// means the time ran out.
bool waitForPage(VTScriptEditorViewController& editor) {
    return QTest::qWaitFor([&] { return editor.isPageLoaded(); }, kPageWaitMs);
}

// Turns the asynchronous runJavaScript into a call that returns the value: the callback stores the
// result and sets done, and the wait keeps the event loop turning until then.
QVariant evaluate(VTScriptEditorViewController& editor, const QString& script) {
    QVariant result;
    bool done = false;
    editor.webView()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    // An invalid QVariant becomes an empty string under toString(), so after a timeout the callers
    // below see "" and no error.
    if (!QTest::qWaitFor([&] { return done; }, kPageWaitMs)) return QVariant();
    return result;
}

// Asks the page itself for its text, not the controller, so a comparison shows what really arrived
// there.
QString pageText(VTScriptEditorViewController& editor) {
    return evaluate(editor, "window.editor.state.doc.toString();").toString();
}

// A missing attribute reads as null in the page; the fallback makes it an empty string.
QString pageLanguage(VTScriptEditorViewController& editor) {
    return evaluate(editor, "document.body.getAttribute('data-language') || ''").toString();
}

// What the user does: the text changes and the page reports an edit.
void userTypes(VTScriptEditorViewController& editor, const QString& text) {
    // Setting value from a script raises no input event by itself, so the event is dispatched by
    // hand; without it the page would not hear of an edit. The text is spliced into the script as
    // a literal, hence the escaping.
    evaluate(editor, "var a = document.getElementById('text'); a.value = " + VTScriptEditorViewController::jsEscapedString(text) +
                         "; a.dispatchEvent(new Event('input')); true;");
    (void)QTest::qWaitFor([&] { return editor.codeEditedByUser(); }, kPageWaitMs);
}

// Types through key events, one character at a time, so the editor sees each partial path on the
// way to the full one.
void retypeInterpreter(VTScriptEditorViewController& editor, const QString& interpreter) {
    QLineEdit* field = editor.interpreterField();
    field->clear();
    QTest::keyClicks(field, interpreter);
}

}  // namespace

// The path is searched as a whole, not just its last part: in "/opt/fresh/python" the "sh" sits in
// a folder name and still decides. Paths with no known name, and the empty path, give an empty
// language.
TEST(ScriptEditor, LanguageFollowsTheInterpreterPath) {
    const QList<QPair<QString, QString>> table = {
        {"/bin/bash", "shell"},          {"/opt/fresh/python", "shell"},  // "sh" anywhere wins
        {"/usr/bin/python3", "python"},  {"/usr/bin/ruby", "ruby"},
        {"/usr/bin/php", "php"},         {"/usr/local/bin/lua", "lua"},
        {"/usr/bin/swift", "swift"},     {"/usr/bin/node", "javascript"},
        {"/usr/bin/perl", ""},           {"", ""},
    };
    for (const auto& [interpreter, language] : table)
        EXPECT_EQ(VTScriptEditorViewController::languageForInterpreter(interpreter), language) << interpreter.toStdString();
    // A language without a starter gives an empty text.
    EXPECT_EQ(VTScriptEditorViewController::defaultSnippetForLanguage("perl"), "");
    EXPECT_EQ(VTScriptEditorViewController::defaultSnippetForLanguage("bash"),
              VTScriptEditorViewController::defaultSnippetForLanguage("shell"));
    // The backslashes are doubled for C++ only; the starter itself holds \[\[(.*?)\]\], which
    // matches text such as [[Home]].
    EXPECT_EQ(VTScriptEditorViewController::defaultSnippetForLanguage("ruby"),
              "input = $stdin.read\nputs input.gsub(/\\[\\[(.*?)\\]\\]/, '<a href=\"\\1\">\\1<\\/a>')");
    for (const char* language : {"shell", "ruby", "python", "php", "javascript", "lua", "swift"})
        EXPECT_FALSE(VTScriptEditorViewController::defaultSnippetForLanguage(language).endsWith(QLatin1Char('\n'))) << language;
}

TEST(ScriptEditor, ANewScriptShowsBashAndTheShellStarter) {
    // Checked first so that a page that cannot be found fails here, ahead of the wait.
    ASSERT_FALSE(VTScriptEditorViewController::pagePath().isEmpty());
    // The braces matter: with round ones this line would declare a function taking a
    // VTTessaryAction. The action carries no parameters, so the editor has to fall back on its
    // defaults.
    VTScriptEditorViewController editor{VTTessaryAction(VTTessaryActionTypeRunEmbeddedScript)};
    editor.resize(480, 320);
    editor.show();
    ASSERT_TRUE(waitForPage(editor));
    EXPECT_EQ(editor.interpreterField()->text(), "/bin/bash");
    EXPECT_EQ(editor.interpreterField()->placeholderText(), "/bin/bash, /usr/bin/ruby, etc.");
    EXPECT_EQ(pageText(editor), VTScriptEditorViewController::defaultSnippetForLanguage("shell"));
    EXPECT_EQ(pageLanguage(editor), "shell");
    EXPECT_FALSE(editor.codeEditedByUser());  // the controller's own text is no edit
}

TEST(ScriptEditor, TextArrivesIntactWithLineEndsMadeLineFeeds) {
    const QString text = QStringLiteral("a\\b \"q\"\r\nline\rlast\u2028sep </script><!-- x -->\ttab");
    // A CR LF pair becomes one line feed, not two, and a lone CR becomes one as well. U+2028
    // stays, though JavaScript counts it as a line terminator, and so do the closing script tag,
    // the quotes and the backslash.
    const QString expected = QStringLiteral("a\\b \"q\"\nline\nlast\u2028sep </script><!-- x -->\ttab");
    // With a language and a parameter name given, the editor works on a fragment: it takes its
    // text from insertJS and offers no interpreter field.
    VTScriptEditorViewController editor(
        VTTessaryAction(VTTessaryActionTypeInsertJavaScript, QVariantMap{{"insertJS", text}}), "javascript", "insertJS");
    editor.show();
    ASSERT_TRUE(waitForPage(editor));
    EXPECT_FALSE(editor.interpreterField());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageText(editor) == expected; }, kPageWaitMs)) << pageText(editor).toStdString();
    EXPECT_EQ(pageLanguage(editor), "javascript");
    // Replaces the whole text of a page that is already loaded, where the first text was handed
    // over while the page was still to come.
    editor.setEditorScript("second");
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageText(editor) == "second"; }, kPageWaitMs));
    QString read;
    bool done = false;
    // Reading is asynchronous as well: the text comes through the callback, so nothing may be
    // compared before done is set.
    editor.getEditorScriptWithCompletion([&](const QString& t) {
        read = t;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kPageWaitMs));
    EXPECT_EQ(read, "second");
}

// Three editors, each in a block of its own so that it is destroyed before the next one starts. A
// new interpreter always changes the language, but the text only where it is still the starter.
TEST(ScriptEditor, InterpreterChangeReplacesOnlyAnUntouchedStarter) {
    // The starter text gives way to the new language's starter.
    {
        VTScriptEditorViewController editor{VTTessaryAction(VTTessaryActionTypeRunEmbeddedScript)};
        editor.show();
        ASSERT_TRUE(waitForPage(editor));
        retypeInterpreter(editor, "/usr/bin/ruby");
        const QString ruby = VTScriptEditorViewController::defaultSnippetForLanguage("ruby");
        EXPECT_TRUE(QTest::qWaitFor([&] { return pageText(editor) == ruby; }, kPageWaitMs)) << pageText(editor).toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return pageLanguage(editor) == "ruby"; }, kPageWaitMs));
    }
    // Code the user typed stays.
    {
        VTScriptEditorViewController editor{VTTessaryAction(VTTessaryActionTypeRunEmbeddedScript)};
        editor.show();
        ASSERT_TRUE(waitForPage(editor));
        userTypes(editor, "echo mine");
        // Without a recorded edit the text would still count as the starter, and the rest of this
        // block would test the wrong rule.
        ASSERT_TRUE(editor.codeEditedByUser());
        retypeInterpreter(editor, "/usr/bin/ruby");
        (void)QTest::qWaitFor([&] { return pageLanguage(editor) == "ruby"; }, kPageWaitMs);
        // Compared only after the wait for the new language, since an earlier look could find text
        // that was still about to be replaced.
        EXPECT_EQ(pageText(editor), "echo mine");
    }
    // So does a saved script, though it was not touched in this editor.
    {
        VTScriptEditorViewController editor(VTTessaryAction(
            VTTessaryActionTypeRunEmbeddedScript, QVariantMap{{"interpreter", "/usr/bin/python3"}, {"script", "print(1)"}}));
        editor.show();
        ASSERT_TRUE(waitForPage(editor));
        // The saved text has to be in the page before the interpreter changes; otherwise the last
        // comparison could not tell a kept text from a late one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pageText(editor) == "print(1)"; }, kPageWaitMs));
        retypeInterpreter(editor, "/usr/bin/ruby");
        (void)QTest::qWaitFor([&] { return pageLanguage(editor) == "ruby"; }, kPageWaitMs);
        EXPECT_EQ(pageText(editor), "print(1)");
    }
}

TEST(ScriptEditor, SaveCancelAndClosing) {
    // Shared by both blocks, so the counts run on: the first block leaves one entry and the second
    // brings it to two. The interpreter is optional because a fragment has none.
    QList<QPair<std::optional<QString>, QString>> saves;
    const auto record = [&](const std::optional<QString>& interpreter, const QString& text) {
        saves << qMakePair(interpreter, text);
    };
    {
        VTScriptEditorViewController editor(VTTessaryAction(VTTessaryActionTypeRunEmbeddedScript,
                                                            QVariantMap{{"interpreter", "/usr/bin/ruby"}, {"script", "puts 1"}}));
        editor.onSave = record;
        editor.show();
        ASSERT_TRUE(waitForPage(editor));
        (void)QTest::qWaitFor([&] { return pageText(editor) == "puts 1"; }, kPageWaitMs);
        // Hiding the editor counts as closing it. The save follows only once the page has given up
        // its text, hence the wait for the list to grow.
        editor.hide();  // closing without Cancel saves
        ASSERT_TRUE(QTest::qWaitFor([&] { return saves.size() == 1; }, kPageWaitMs));
        EXPECT_EQ(saves[0].first, std::optional<QString>("/usr/bin/ruby"));
        EXPECT_EQ(saves[0].second, "puts 1");
    }
    {
        VTScriptEditorViewController editor(VTTessaryAction(VTTessaryActionTypeInsertCSS, QVariantMap{{"insertCSS", "p{}"}}),
                                            "css", "insertCSS");
        editor.onSave = record;
        bool cancelled = false;
        editor.onCancel = [&] { cancelled = true; };
        editor.show();
        ASSERT_TRUE(waitForPage(editor));
        // The cancel callback runs within the click, so the flag can be checked at once.
        editor.cancelButton()->click();
        EXPECT_TRUE(cancelled);
        editor.hide();
        // A save that must not happen gives no condition to wait for. The event loop turns for a
        // fixed time instead, and the count must still be the one from the first block.
        testsupport::spin(std::chrono::milliseconds(300));
        EXPECT_EQ(saves.size(), 1);
        // Cancelling stops only the save on closing; an explicit Save afterwards still goes
        // through and adds the second entry.
        editor.saveButton()->click();  // fragment mode: no interpreter
        ASSERT_TRUE(QTest::qWaitFor([&] { return saves.size() == 2; }, kPageWaitMs));
        EXPECT_FALSE(saves[1].first.has_value());
        EXPECT_EQ(saves[1].second, "p{}");
    }
}

// With no page there is no text to read, and storing an empty answer would wipe out the stored
// "keep me".
TEST(ScriptEditor, APageThatFailsToLoadSavesNothing) {
    VTScriptEditorViewController editor(VTTessaryAction(VTTessaryActionTypeRunEmbeddedScript,
                                                        QVariantMap{{"script", "keep me"}}));
    bool failed = false;
    // Latches: once a load has failed, failed stays true, even if the editor's own page reports
    // success before or after. It is connected ahead of the load below so that the signal cannot
    // be missed.
    QObject::connect(&editor, &VTScriptEditorViewController::pageLoaded, [&](bool ok) { failed = failed || !ok; });
    // The scratch folder exists but holds no such file, so this load, which takes the place of the
    // editor page, must fail.
    editor.webView()->load(QUrl::fromLocalFile(testsupport::scratchDir("gone") + "/missing.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed && !editor.isPageLoaded(); }, kPageWaitMs));
    int saves = 0;
    editor.onSave = [&](const std::optional<QString>&, const QString&) { ++saves; };
    editor.saveAction();
    // As no save is expected, only the passing of time can show that none comes.
    testsupport::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(saves, 0);
}

TEST(ScriptEditor, AMegabyteScriptLoadsEditsAndSaves) {
    // Holds at least 1048576 UTF-16 units. Each line ends in the size so far, so no two are alike:
    // the first has 17 characters and carries 0, the second carries 17. The doubled backslashes
    // and the quotes make escaping errors show.
    QString big;
    big.reserve(1 << 20);
    while (big.size() < (1 << 20)) big += QStringLiteral("echo \"line \\\\ %1\"\n").arg(big.size());
    tessarytest::Row row;
    row.cell.show();
    row.show(VTTessaryAction(VTTessaryActionTypeRunEmbeddedScript, QVariantMap{{"interpreter", "/bin/sh"}, {"script", big}}));
    row.control<QPushButton>("editScript")->click();
    ASSERT_TRUE(row.cell.scriptPopover());
    EXPECT_EQ(row.cell.scriptPopover()->size(), QSize(500, 340));
    auto* editor = row.cell.scriptPopover()->findChild<VTScriptEditorViewController*>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitForPage(*editor));
    // Only the length is compared while polling; the full text is checked once, after the save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageText(*editor).size() == big.size(); }, kPageWaitMs));
    // Inserts at offset 0 and replaces nothing. The line feed is written as an escape for
    // JavaScript, because a raw one would break the string literal.
    evaluate(*editor, "window.editor.dispatch({changes: {from: 0, to: 0, insert: '#!/bin/sh\\n'}}); true;");
    // Drops the updates recorded so far, so that those counted below come from closing.
    row.delegate.updates.clear();
    row.cell.scriptPopover()->close();  // a click elsewhere
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.delegate.updates.size() >= 2; }, kPageWaitMs));
    // The interpreter is stored before the script. Only the first two updates are looked at, so
    // further ones do no harm.
    EXPECT_EQ(row.delegate.keys().mid(0, 2), (QStringList{"interpreter", "script"}));
    EXPECT_EQ(row.param("script").toString(), "#!/bin/sh\n" + big);
    EXPECT_EQ(row.param("interpreter").toString(), "/bin/sh");
}

TEST(ScriptEditor, CssPopoverStoresTheTextAndTheButtonToggles) {
    tessarytest::Row row;
    row.cell.show();
    row.show(VTTessaryAction(VTTessaryActionTypeInsertCSS));
    auto* button = row.control<QPushButton>("popupEditor");
    button->click();
    auto* editor = row.cell.scriptPopover()->findChild<VTScriptEditorViewController*>();
    ASSERT_TRUE(waitForPage(*editor));
    EXPECT_EQ(pageLanguage(*editor), "css");
    button->click();  // shown: closes and saves the empty text
    // The action began without this parameter, so a valid value can only come from the save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.param("insertCSS").isValid(); }, kPageWaitMs));
    // Empty text is stored as an empty string, not left out.
    EXPECT_EQ(row.param("insertCSS"), QVariant(QString("")));
    EXPECT_FALSE(row.cell.scriptPopover()->isVisible());
}

TEST(ScriptEditor, RulesWindowWithThreeRowsAndTheScriptPopover) {
    const QString dir = testsupport::scratchDir("shot");
    platform::UserDefaults defaults{dir + "/defaults.plist"};
    VTTessaryRuleSet set{dir + "/VTTessaryRules.dat", defaults};
    // Each of these objects is given pointers to the ones above it, so they must be declared in
    // this order; they are then destroyed in reverse, the window controller first.
    VTTessaryShortcutController shortcuts{&set};
    VTTessaryWindowController controller{&set, &shortcuts};
    VTTessaryRule rule;
    rule.name = "Scripts";
    rule.phase = "Process";
    rule.actions = {VTTessaryAction(VTTessaryActionTypeRunEmbeddedScript),
                    VTTessaryAction(VTTessaryActionTypeRunCommand, QVariantMap{{"command", "/bin/cat"}}),
                    VTTessaryAction(VTTessaryActionTypeSetMetadata, QVariantMap{{"key", "title"}, {"value", "Hello"}})};
    set.setRules({rule});
    // An empty callback, as there are no open documents here to refresh.
    controller.refreshOpenDocuments = [] {};
    QWidget* window = controller.window();
    window->resize(980, 640);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The actions table shows the actions of the selected rule, so the selection has to come
    // before the rows are counted.
    controller.rulesTableView()->selectRow(0);
    VTTessaryActionsTableController& table = *controller.actionsTableController();
    ASSERT_EQ(table.numberOfRows(), 3);
    table.cellAt(0)->findChild<QPushButton*>("editScript")->click();
    VTTessaryPopover* popover = table.cellAt(0)->scriptPopover();
    ASSERT_TRUE(popover && popover->isVisible());
    auto* editor = popover->findChild<VTScriptEditorViewController*>();
    ASSERT_TRUE(waitForPage(*editor));
    (void)QTest::qWaitFor([&] { return pageText(*editor) == VTScriptEditorViewController::defaultSnippetForLanguage("shell"); },
                    kPageWaitMs);
    // Having the text in the page does not mean it has been drawn, so the picture is taken after a
    // short pause.
    testsupport::spin(std::chrono::milliseconds(200));

    // The window with the popover drawn where it stands.
    QImage image = window->grab().toImage();
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&image);
        // Goes through screen coordinates: with the window at (100, 50) and the popover at (340,
        // 200), it is drawn at (240, 150).
        painter.drawImage(window->mapFromGlobal(popover->mapToGlobal(QPoint(0, 0))), popover->grab().toImage());
    }
    const QString png = dir + "/rules-window-script-popover.png";
    ASSERT_TRUE(image.save(png, "PNG"));
    const QImage saved(png);
    ASSERT_FALSE(saved.isNull());
    // Guards against a blank picture, which would have a single colour. Every fifth pixel of every
    // fifth row is sampled; an image of 980 by 640 gives 196 by 128, or 25088 samples.
    QSet<QRgb> colours;
    for (int y = 0; y < saved.height(); y += 5)
        for (int x = 0; x < saved.width(); x += 5) colours.insert(saved.pixel(x, y));
    EXPECT_GT(colours.size(), 8);

    // findChildren follows the object tree, not the place on screen, so it also reaches the
    // buttons inside a popover that the window owns. Hidden widgets are left out.
    QSet<QString> names;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->isVisible()) names.insert(widget->accessibleName());
    for (const char* name : {"Edit Script\u2026", "ENV", "Save", "Cancel"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name;
    // Closing starts a save, so it is done while the controller and the rule set are still alive.
    popover->close();
}

// The editor colours the script as the user sees it: keywords, strings and comments each in a
// colour of their own over the plain text, following the language; a text typed in colours too.
TEST(ScriptEditor, TheScriptIsColouredByItsLanguage) {
    VTScriptEditorViewController editor(
        VTTessaryAction(VTTessaryActionTypeInsertJavaScript,
                        QVariantMap{{"insertJS", "const total = 'sum'; // note\nreturn 42;"}}),
        "javascript", "insertJS");
    editor.show();
    ASSERT_TRUE(waitForPage(editor));
    // Gives one string of three parts split by '#': the coloured spans as class=text@colour joined
    // by '|', then the colour of the text area, then that of the layer holding the spans.
    const QString painted =
        "(function(){var out=[];document.querySelectorAll('#shade span').forEach(function(s){"
        "out.push(s.className+'='+s.textContent+'@'+getComputedStyle(s).color);});"
        "return out.join('|')+'#'+getComputedStyle(document.getElementById('text')).color+'#'+"
        "getComputedStyle(document.getElementById('shade')).color;})()";
    QString shown;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shown = evaluate(editor, painted).toString();
        return shown.contains("tok-keyword=const");
    }, kPageWaitMs)) << shown.toStdString();
    // Works because computed colours come as rgb(...), without a '#', and the sample script
    // contains neither '#' nor '|'.
    const QStringList parts = shown.split('#');
    ASSERT_EQ(parts.size(), 3) << shown.toStdString();
    QHash<QString, QString> colours;
    for (const QString& span : parts[0].split('|')) {
        // For example, "tok-keyword=const@rgb(1, 2, 3)" gives the kind "tok-keyword" and the rest
        // "const@rgb(1, 2, 3)", stored as "tok-keyword:const" with its colour. Everything after
        // the first '=' stays in the rest, so a token may contain one.
        const QString kind = span.section('=', 0, 0), rest = span.section('=', 1);
        colours.insert(kind + ":" + rest.section('@', 0, 0), rest.section('@', 1));
    }
    for (const char* token : {"tok-keyword:const", "tok-string:'sum'", "tok-comment:// note", "tok-keyword:return",
                              "tok-number:42"})
        EXPECT_TRUE(colours.contains(token)) << token << " in " << shown.toStdString();
    // The layer's own colour is what text outside any span inherits, so it stands for uncoloured
    // code.
    const QString plain = parts[2];
    // value() gives an empty string for a missing token, which would pass as a different colour;
    // the contains checks above rule that out.
    EXPECT_NE(colours.value("tok-keyword:const"), plain);
    EXPECT_NE(colours.value("tok-string:'sum'"), plain);
    EXPECT_NE(colours.value("tok-comment:// note"), colours.value("tok-string:'sum'"));
    // The text area's own letters are clear: what shows is the coloured copy.
    EXPECT_EQ(parts[1], "rgba(0, 0, 0, 0)");
    // Typing colours the new text too.
    userTypes(editor, "if (x) { return \"y\"; }");
    EXPECT_TRUE(QTest::qWaitFor([&] { return evaluate(editor, painted).toString().contains("tok-string=\"y\""); },
                                kPageWaitMs));
}
