// Quick setup presets, the overview hooks, the close guard, the preference migration, the
// resource lists, and the help panels with the localised keyboard shortcuts page.
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "app/document/VTLocalizedStrings.h"
#include "app/shell/tests/MenuTestSupport.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "tests/support/TimeBounds.h"

using namespace shelltest;

namespace {
using platform::defaults;
// Text that isn't a JSON object gives an empty object, whose missing keys read as false and as
// empty arrays.
QJsonObject parse(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object();
}
}  // namespace

TEST_F(MenuTest, QuickSetupAppliesTheTrimmedLowerCasePresetAndSettingsJSONNeedsTheExactName) {
    AppController& c = makeController();
    int posted = 0;
    // The callback holds a reference to the local counter and the centre is shared by the whole
    // process, so the observer has to be removed before the test returns.
    const quint64 token = platform::NotificationCenter::defaultCenter().addObserver(
        "preferencesUpdatedNotification", [&](const platform::Notification&) { ++posted; });
    const QJsonObject applied = parse(c.quickSetup(" Code "));
    EXPECT_TRUE(applied["success"].toBool());
    ASSERT_EQ(applied["results"].toArray().size(), 7);
    EXPECT_EQ(applied["results"].toArray()[0].toObject()["title"].toString(), "Default Style");
    // The one processor setting writes three defaults: the name and two flags. CommonMark is
    // neither MultiMarkdown nor Ostrel, so both flags must be false.
    EXPECT_EQ(defaults().stringForKey("defaultProcessor"), "CommonMark (GFM)");
    EXPECT_FALSE(defaults().boolForKey("isMultiMarkdownDefault"));
    EXPECT_FALSE(defaults().boolForKey("isOstrelDefault"));
    EXPECT_TRUE(defaults().boolForKey("convertGithubEmoji"));
    // The syntax style is stored under the stylesheet's own name.
    EXPECT_EQ(defaults().stringForKey("defaultSyntaxStyle"), "github");
    // One notification for the whole preset, not one for each of its seven settings.
    EXPECT_EQ(posted, 1);

    // No trimming or lower-casing here, unlike quickSetup, and "results" is false rather than an
    // empty array. The text can be compared whole because QJsonObject writes its keys in sorted
    // order.
    EXPECT_EQ(c.settingsJSONFor("Code"), R"({"results":false,"success":false})");
    EXPECT_EQ(parse(c.settingsJSONFor("code"))["results"].toArray().size(), 7);
    const QJsonObject unknown = parse(c.quickSetup("poetry"));
    EXPECT_FALSE(unknown["success"].toBool());
    EXPECT_TRUE(unknown["results"].toArray().isEmpty());
    // The count rises by just one over the two settingsJSONFor calls and the unknown preset
    // together.
    EXPECT_EQ(posted, 2);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(MenuTest, PresetProcessorNamesGoThroughTheOneAliasTable) {
    AppController& c = makeController();
    struct Case {
        const char* value;
        const char* stored;
        // At most one of the two flags is true; both are false for processors such as Kramdown and
        // Discount.
        bool multiMarkdown, ostrel;
    };
    // Names match whatever their case, and several may lead to one stored name. "Markdown.pl" and
    // the empty name both end as MultiMarkdown.
    const Case cases[] = {
        {"ostrel", "Ostrel (beta)", false, true},     {"OSTREL-beta", "Ostrel (beta)", false, true},
        {"unified", "Ostrel (beta)", false, true},    {"Kramdown", "Kramdown", false, false},
        {"Discount", "Discount", false, false},       {"CommonMark (GFM)", "CommonMark (GFM)", false, false},
        {"Markdown.pl", "MultiMarkdown", true, false}, {"", "MultiMarkdown", true, false},
    };
    // The rows share one set of defaults, so their order matters: Kramdown comes after "unified"
    // and passes only if the write also clears the Ostrel flag left by the row before.
    for (const Case& k : cases) {
        c.writePresetSetting("defaultProcessor", QString::fromLatin1(k.value));
        EXPECT_EQ(defaults().stringForKey("defaultProcessor"), k.stored) << k.value;
        EXPECT_EQ(defaults().boolForKey("isMultiMarkdownDefault"), k.multiMarkdown) << k.value;
        EXPECT_EQ(defaults().boolForKey("isOstrelDefault"), k.ostrel) << k.value;
    }
    // A name outside the table gives an empty string, not some default processor, so a caller can
    // tell it apart.
    EXPECT_EQ(VTCanonicalProcessorName("unknown"), "");
}

TEST_F(MenuTest, PresetsScriptNamesEveryPresetWithItsDescription) {
    AppController& c = makeController();
    const QString script = c.quickConfigPresetsInjectionScript();
    ASSERT_TRUE(script.startsWith("window.__quickConfigPresets = "));
    ASSERT_TRUE(script.endsWith(";"));
    // The prefix checked above is 30 characters long; taking 31 off the size drops it and the
    // closing semicolon, leaving the bare JSON object. A change to the variable's name must change
    // both numbers.
    const QString json = script.mid(30, script.size() - 31);
    const QJsonObject presets = parse(json);
    // QJsonObject returns its keys sorted, so this checks which presets there are, not the order
    // in which the script lists them.
    EXPECT_EQ(presets.keys(), (QStringList{"code", "prose-academic", "prose-general"}));
    EXPECT_EQ(presets["prose-academic"].toArray()[1].toObject()["title"].toString(), "MathJax");
    EXPECT_TRUE(presets["prose-academic"].toArray()[1].toObject()["state"].toBool());
}

TEST_F(MenuTest, OverviewHooksPutTheOpenDialogSuppressionBack) {
    AppController& c = makeController();
    // Both starting values are needed: a close hook that just cleared the flag would pass with
    // false and fail with true.
    for (bool before : {true, false}) {
        c.setSuppressOpenDialog(before);
        c.welcomeOverviewWillPresent();
        EXPECT_TRUE(c.suppressOpenDialog());
        c.welcomeOverviewDidClose();
        EXPECT_EQ(c.suppressOpenDialog(), before);
    }
}

TEST_F(MenuTest, ClosingAWindowWithUnsavedCSSAsksFirst) {
    AppController& c = makeController();
    QWidget gallery, generator;
    // The guard goes by the "hasUnsavedChanges" property of the window. This widget has none, so
    // it may close without a question.
    EXPECT_TRUE(c.windowShouldClose(&gallery));
    EXPECT_TRUE(prompter->alerts.empty());
    generator.setProperty("hasUnsavedChanges", true);
    prompter->alertAnswers = {kAlertFirstButtonReturn + 1};  // Cancel
    EXPECT_FALSE(c.windowShouldClose(&generator));
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].messageText, "Unsaved changes");
    EXPECT_EQ(prompter->alerts[0].buttons, (QStringList{"Close Without Saving", "Cancel"}));
    // The property is still set, so only the answer differs from the refused close above: the
    // first button lets the window go.
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    EXPECT_TRUE(c.windowShouldClose(&generator));
}

TEST_F(MenuTest, AnOlderPreferenceFileOnlyFillsKeysTheUserHasNotSet) {
    makeController();
    const QString path = testsupport::scratchDir("old") + "/old.plist";
    ASSERT_TRUE(platform::PropertyList::writeFile(
                    path, QVariantMap{{"debugLevel", 1}, {"tempWords", "from old"}})
                    .isNull());
    // Set before the file is read, where the same key holds 1. The user's 2 must survive, while
    // "tempWords", not set here, is taken from the file.
    defaults().setInteger(2, "debugLevel");
    EXPECT_TRUE(AppController::fillPreferencesFromFile(path));
    EXPECT_EQ(defaults().integerForKey("debugLevel"), 2);
    EXPECT_EQ(defaults().stringForKey("tempWords"), "from old");
    EXPECT_FALSE(AppController::fillPreferencesFromFile(path + ".missing"));
    // Reuses the path that was just read successfully. Opening for writing empties the file, and
    // what is written breaks off inside a key, so the failure comes from the content and not from
    // a missing file.
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("<plist><dict><key>x");
    damaged.close();
    EXPECT_FALSE(AppController::fillPreferencesFromFile(path));
}

TEST_F(MenuTest, ResourceListsAreSortedAndNameEachConfigurationOnce) {
    const QString root = testsupport::scratchDir("resources");
    testsupport::writeFile(root + "/syntax/Zenburn.css", "");
    testsupport::writeFile(root + "/syntax/sub/agate.css", "");
    testsupport::writeFile(root + "/syntax/notes.txt", "");
    testsupport::writeFile(root + "/MathJax/config/TeX-AMS.js", "");
    testsupport::writeFile(root + "/MathJax/config/TeX-AMS-full.js", "");
    testsupport::writeFile(root + "/MathJax/config/local/MML.js", "");
    qputenv("VANTRY_RESOURCES_DIR", root.toLocal8Bit());
    // Subfolders are searched, the .txt file is left out, and the order ignores case: by plain
    // character codes "Zenburn" would come before "agate".
    EXPECT_EQ(AppController::syntaxStyles(), (QStringList{"agate", "Zenburn"}));
    // TeX-AMS.js and TeX-AMS-full.js together give a single entry, and MML is found in the "local"
    // subfolder.
    EXPECT_EQ(AppController::mathjaxConfigs(), (QStringList{"MML", "TeX-AMS"}));
    qputenv("VANTRY_RESOURCES_DIR", (root + "/nowhere").toLocal8Bit());
}

TEST(KeyboardShortcuts, TheKeyTableHas211KeysWithEnglishTexts) {
    // The count is fixed on purpose: adding or removing a key fails here until the number is
    // changed too.
    ASSERT_EQ(VTKBShortcutsKeys().size(), 211);
    EXPECT_EQ(VTKBShortcutsKeys().first(), "kbs.panelTitle");
    for (const QString& key : VTKBShortcutsKeys())
        EXPECT_FALSE(VTKBShortcutsEnglishTexts().value(key).isEmpty()) << key.toStdString();
    EXPECT_EQ(VTKBShortcutsLocalizedString("kbs.hud.openFastSwitcher"), "Open \"Fast Switcher\"");
    EXPECT_EQ(VTKBShortcutsLocalizedString("kbs.action.savePDFPaginated"), "Save PDF (Paginated)");
    // A key without a text comes back as itself and would show up raw in the page, which is why
    // the loop above wants an English text for every key.
    EXPECT_EQ(VTKBShortcutsLocalizedString("kbs.unknown"), "kbs.unknown");
}

TEST(KeyboardShortcuts, LocalisingThePage) {
    // A translation table: one text with markup and template characters, one equal to its key.
    const QString strings = testsupport::scratchDir("strings");
    // JSON turns the doubled backslash into one, so the text holds $1 and \0. Both must reach the
    // page as plain characters and not act as group references in a replacement, while the angle
    // brackets and the ampersand are escaped. A translation equal to its key counts as missing, so
    // "paste" falls back to English.
    testsupport::writeFile(strings + "/de/KBShortcuts.json",
                           R"({"kbs.action.cut": "Aus<schneiden> $1 \\0 & mehr",
                               "kbs.action.paste": "kbs.action.paste"})");
    // The folder and the language are settings outside this test; together they make lookups read
    // the "de" table written above.
    vtlocalized::setStringsFolder(strings);
    vtlocalized::setLanguages({"de"});
    struct Case {
        const char* in;
        const char* out;
    };
    // Only an element that holds plain text and is properly closed gets a new text, and its other
    // attributes stay. Content with inner tags, an unknown key, a missing end tag or a cut-off
    // attribute leaves the input as it was.
    const Case cases[] = {
        {R"(<td data-l10n-key="kbs.action.copy">Kopie</td>)", R"(<td data-l10n-key="kbs.action.copy">Copy</td>)"},
        {R"(<td data-l10n-key="kbs.action.copy" class="x">old</td>)",
         R"(<td data-l10n-key="kbs.action.copy" class="x">Copy</td>)"},
        {R"(<td data-l10n-key="kbs.action.copy">a <b>b</b></td>)", R"(<td data-l10n-key="kbs.action.copy">a <b>b</b></td>)"},
        {R"(<td data-l10n-key="kbs.nothing">keep</td>)", R"(<td data-l10n-key="kbs.nothing">keep</td>)"},
        {R"(<td data-l10n-key="kbs.action.cut">x</td>)",
         R"(<td data-l10n-key="kbs.action.cut">Aus&lt;schneiden&gt; $1 \0 &amp; mehr</td>)"},
        {R"(<td data-l10n-key="kbs.action.paste">x</td>)", R"(<td data-l10n-key="kbs.action.paste">Paste</td>)"},
        {R"(<p data-l10n-key="kbs.action.copy">unclosed)", R"(<p data-l10n-key="kbs.action.copy">unclosed)"},
        {R"(<i data-l10n-key="kbs.action.copy)", R"(<i data-l10n-key="kbs.action.copy)"},
        {"", ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(VTLocalizeKBShortcutsHTMLText(QString::fromUtf8(k.in)), QString::fromUtf8(k.out)) << k.in;
    EXPECT_EQ(VTLocalizeKBShortcutsHTML(strings + "/missing.html"), "");
    // Without this, later lookups in the same process would go on reading this test's table.
    vtlocalized::setStringsFolder(QString());
}

TEST(KeyboardShortcuts, DamagedAndHugePagesLocaliseInBoundedTime) {
    // 30,000 tags that never reach their ">". Code that searched to the end of the page from each
    // of them would need time growing with the square of the length.
    const QString unclosed = QString("<td data-l10n-key=\"kbs.action.copy\" ").repeated(30000);
    // The opposite damage: the attribute and a ">" are there, but no "<" ever starts a tag, so a
    // search for the tag's start finds nothing.
    const QString noTags = QString("data-l10n-key=\"kbs.action.copy\">text ").repeated(30000);
    // A sound page of similar size, to show that large input is still localised and not merely
    // passed through.
    const QString rows = QString("<tr><td data-l10n-key=\"kbs.action.copy\">x</td></tr>\n").repeated(20000);
    for (const QString& page : {unclosed, noTags, rows}) {
        // Keeps the inputs large enough for the time limit to mean something. The shortest, the
        // rows, is 52 characters times 20,000, or 1,040,000.
        ASSERT_GE(page.size(), 1000000);
        QElapsedTimer timer;
        timer.start();
        const QString out = VTLocalizeKBShortcutsHTMLText(page);
        EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
        EXPECT_FALSE(out.isEmpty());
    }
    EXPECT_EQ(VTLocalizeKBShortcutsHTMLText(rows).count(">Copy</td>"), 20000);
}

TEST(KeyboardShortcuts, TheHelpBookOpensAsAFileURLWithItsBlankEncoded) {
    const QUrl url = AppController::vantryHelpURL();
    EXPECT_TRUE(url.isLocalFile());
    // The fully encoded form is asked for because the default string form of a QUrl may show the
    // blank decoded.
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).endsWith("/Vantry%20Help.help/Overview.html"));
}

TEST_F(MenuTest, TheShortcutsPanelShowsTheLocalisedPageInAWebView) {
    AppController& c = makeController();
    c.showKeyboardShortcuts();
    c.showKeyboardShortcuts();  // reopening leaves one panel
    QWidget* panel = c.kbShortcutsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), "Keyboard Shortcuts");
    EXPECT_EQ(panel->minimumWidth(), 410);
    // The answer lives as long as the last call's callback, which the page may run as late as
    // its own destruction.
    struct Answer {
        QString text;
        // Tells a reply with empty text, which the script gives when it finds no such cell, from
        // no reply at all.
        bool answered = false;
    };
    auto answer = std::make_shared<Answer>();
    ASSERT_TRUE(waitUntil(
        [&] {
            // A script run during loading could look at a page that doesn't have the cell yet, so
            // this round ends and the outer wait tries again.
            if (c.kbShortcutsView()->isLoading()) return false;
            c.kbShortcutsView()->runJavaScript(
                "(function(){var e=document.querySelector('[data-l10n-key=\"kbs.action.copy\"]');"
                "return e ? e.textContent : '';})()",
                [answer](const QVariant& v) {
                    answer->text = v.toString();
                    answer->answered = true;
                });
            // Each round gives the page up to two seconds, and an empty text leads to another
            // round. The flag stays true after the first reply, so later rounds don't wait here
            // but look at the last text received.
            return waitUntil([&] { return answer->answered; }, 2000) && !answer->text.isEmpty();
        },
        testsupport::kEndsWithinMillis));
    EXPECT_EQ(answer->text, "Copy");
    // Widgets given to deleteLater go only when this event is handled; sending it now keeps a
    // panel already on its way out from being counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int visible = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        visible += w->isVisible() && w->windowTitle() == u"Keyboard Shortcuts";
    // Counts by title over all top-level windows, so a second panel from the repeated call would
    // be found even though kbShortcutsPanel() returns just one.
    EXPECT_EQ(visible, 1);
}

TEST_F(MenuTest, TheMarkdownReferencePanelIsAtLeast650Wide) {
    AppController& c = makeController();
    c.showMarkdownHelp();
    ASSERT_NE(c.guidePanel(), nullptr);
    EXPECT_GE(c.guidePanel()->width(), 650);
    // The minimum is checked besides the current width, so the user can't shrink the panel below
    // 650 by 500 either.
    EXPECT_EQ(c.guidePanel()->minimumSize(), QSize(650, 500));
}
