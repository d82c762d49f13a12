/*
 * Checks what the settings window's write helpers leave in the standard user defaults, and when
 * those writes count as unsaved changes. The first tests push text, lists, slider values and
 * choices through a helper, then read the same key back, or the display text made from it. The
 * later ones go through the shared bridge and the preferences window controller, where a snapshot
 * taken by prepareForDisplay() is what later values are compared with. The tests write to the one
 * shared defaults store, so a test sets the starting value itself where its result depends on one.
 */
#include <gtest/gtest.h>

#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/VTSettingsDefaultsAccess.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace {

platform::UserDefaults& d() {
    return platform::UserDefaults::standardUserDefaults();
}

VTSettingsPreferencesBridge& bridge() {
    return VTSettingsPreferencesBridge::shared();
}

}  // namespace

// Input is trimmed, then stored as a number only when the whole text is one. " 42 " becomes 42 and
// empty text becomes 0, while "3.0", "12px" and a lone "-" stay text. The twenty-digit case is
// beyond the largest qint64, 9223372036854775807, so it stays text rather than wrapping or being
// cut.
TEST(SettingsWrites, IntegerFieldsStoreNumbersOrTheTrimmedText) {
    const std::pair<const char*, QVariant> cases[] = {
        {" 42 ", QVariant(qint64(42))}, {"", QVariant(qint64(0))}, {"+7", QVariant(qint64(7))},
        {"-12", QVariant(qint64(-12))}, {"-", QVariant("-")},       {"99999999999999999999", QVariant("99999999999999999999")},
        {"3.0", QVariant("3.0")},       {" 12px ", QVariant("12px")}, {"+-1", QVariant("+-1")},
    };
    for (const auto& [text, stored] : cases) {
        SCOPED_TRACE(text);
        settingsSetIntegerText(text, "readingSpeed");
        const QVariant value = d().objectForKey("readingSpeed");
        // The string form alone could not tell the number 42 from the text "42", so this first
        // asks whether both sides are strings. The exact numeric type is left open.
        EXPECT_EQ(value.typeId() == QMetaType::QString, stored.typeId() == QMetaType::QString);
        EXPECT_EQ(value.toString(), stored.toString());
    }
    // Text that is already stored under an integer key is shown as it stands, so the user can see
    // and correct it. A key with no value shows "0".
    d().setObject(QVariant("abc"), "pageNumberOffset");
    EXPECT_EQ(settingsIntegerText("pageNumberOffset"), "abc");
    EXPECT_EQ(settingsIntegerText("noSuchKey"), "0");
}

TEST(SettingsWrites, TokenListsAndTextFields) {
    // Splitting at the commas gives " a", " ", "b ", "" and " c ". Trimming and dropping the empty
    // pieces leaves a, b and c, which are read back joined with a comma and a space.
    settingsSetTokenList(" a, ,b ,, c ", "outlineModeExtensions");
    EXPECT_EQ(d().objectForKey("outlineModeExtensions").toStringList(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(settingsTokenListText("outlineModeExtensions"), "a, b, c");
    // Only commas separate tokens, so the space inside "two words" survives.
    settingsSetTokenList("two words, x", "outlineModeExtensions");
    EXPECT_EQ(settingsTokenListText("outlineModeExtensions"), "two words, x");
    settingsSetTokenList(",", "outlineModeExtensions");
    EXPECT_EQ(d().objectForKey("outlineModeExtensions").toList().size(), 0);
    // Plain text fields are not trimmed: the spaces around a print header belong to the value.
    settingsSetObject("  x ", "printHeaderTopLeft");
    EXPECT_EQ(d().stringForKey("printHeaderTopLeft"), "  x ");
}

TEST(SettingsWrites, SlidersRoundWideRangesAndParseTypedValues) {
    // With the range 0 to 100, 33.6 is rounded to 34, and the rounded value is both returned and
    // stored. With the range 0 to 1, rounding would leave only the two ends, so 0.37 is kept.
    EXPECT_EQ(settingsSetSliderValue(33.6, 0, 100, "limitTextWidthPixels"), 34.0);
    EXPECT_EQ(d().doubleForKey("limitTextWidthPixels"), 34.0);
    EXPECT_EQ(settingsSliderValueText(34.0), "34");
    EXPECT_DOUBLE_EQ(settingsSetSliderValue(0.37, 0, 1, "alphaLevel"), 0.37);
    // Only the label is shortened to one decimal; the stored 0.37 is unaffected.
    EXPECT_EQ(settingsSliderValueText(0.37), "0.4");
    EXPECT_EQ(settingsSliderValueText(-2.5), "-2.5");

    // A typed value may carry a px unit in either case and is held to the slider's range: 250
    // becomes 100, and -5 in the range 8 to 24 becomes 8. The -1 fallback lies outside these
    // ranges, so a refused text fails the comparison.
    EXPECT_EQ(settingsCommitSliderText("250px", 0, 100, "limitTextWidthPixels").value_or(-1), 100.0);
    EXPECT_EQ(settingsCommitSliderText(" 12 PX", 0, 100, "limitTextWidthPixels").value_or(-1), 12.0);
    EXPECT_EQ(settingsCommitSliderText("-5", 8, 24, "defaultPrintFontSize").value_or(-1), 8.0);
    // 50 is a known value to come back to: had one of the refused texts been stored, the check
    // after the loop would find something else. "inf" and "nan" are in the list because number
    // parsers commonly accept them.
    d().setDouble(50, "limitTextWidthPixels");
    for (const char* bad : {"abc", "inf", "nan", "", "1,5"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(settingsCommitSliderText(bad, 0, 100, "limitTextWidthPixels"));
    }
    EXPECT_EQ(d().doubleForKey("limitTextWidthPixels"), 50.0);
}

TEST(SettingsWrites, BooleansPopupsProcessorAndYAML) {
    // The third argument inverts the stored value, for a checkbox worded the opposite way from its
    // key: false is stored as true.
    settingsSetBool(false, "noSmartyPants", true);
    EXPECT_TRUE(d().boolForKey("noSmartyPants"));
    // Turning hashTextIsTag off also turns styleHashTags off, while turning it on leaves
    // styleHashTags alone.
    d().setBool(true, "styleHashTags");
    settingsSetBool(true, "hashTextIsTag");
    EXPECT_TRUE(d().boolForKey("styleHashTags"));
    settingsSetBool(false, "hashTextIsTag");
    EXPECT_FALSE(d().objectForKey("styleHashTags").toBool());

    VTSettingKind kind;
    kind.type = VTSettingKind::popup;
    kind.defaultsKey = "minimumRepeats";
    kind.options = {{"a", 10}, {"b", 20}, {"c", 30}};
    // tagKey decides what a popup stores: with it, choice 1 stores that option's tag, 20; without
    // it, the index 1 itself.
    kind.tagKey = true;
    settingsSetPopupChoice(kind, 1);
    EXPECT_EQ(d().integerForKey("minimumRepeats"), 20);
    kind.tagKey = false;
    settingsSetPopupChoice(kind, 1);
    EXPECT_EQ(d().integerForKey("minimumRepeats"), 1);

    const struct {
        const char* processor;
        bool mmd, ostrel;
    } processors[] = {{"Ostrel (beta)", false, true}, {"MultiMarkdown", true, false}, {"Kramdown", false, false}};
    VTSettingKind strings;
    strings.type = VTSettingKind::stringPopup;
    strings.defaultsKey = "defaultProcessor";
    // Every option gets the same title, "t", so storing the title instead of the processor name
    // would fail the checks below.
    for (const auto& p : processors) strings.stringOptions.append(VTSettingStringOption{"t", p.processor});
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(processors[i].processor);
        settingsSetStringPopupChoice(strings, i);
        EXPECT_EQ(d().stringForKey("defaultProcessor"), processors[i].processor);
        EXPECT_EQ(d().boolForKey("isMultiMarkdownDefault"), processors[i].mmd);
        EXPECT_EQ(d().boolForKey("isOstrelDefault"), processors[i].ostrel);
    }
    settingsSetStringPopupChoice(strings, 7);  // no selection: nothing stored
    EXPECT_EQ(d().stringForKey("defaultProcessor"), "Kramdown");

    const struct {
        int mode;
        bool convert, remove;
    } yaml[] = {{2, false, true}, {3, true, false}, {1, false, false}};
    // The modes share two flags, so each one has to clear what the one before it set: 3 follows 2
    // and must drop the remove flag, and 1 comes last and must drop the convert flag.
    for (const auto& y : yaml) {
        settingsSetYAMLHandlingMode(y.mode);
        EXPECT_EQ(d().boolForKey("convertYAMLToMMD"), y.convert);
        EXPECT_EQ(d().boolForKey("removeYAMLHeaders"), y.remove);
        EXPECT_EQ(settingsYAMLHandlingMode(), y.mode);
    }
}

TEST(SettingsWrites, ExemptKeysNeverMakeTheStateDirty) {
    // Stored before prepareForDisplay(), so the snapshot holds false and putting the key back to
    // false later matches it again.
    d().setBool(false, "showDiffs");
    bridge().prepareForDisplay();
    EXPECT_FALSE(bridge().isDirty());
    settingsSetSliderValue(0.5, 0.2, 1, "alphaLevel");
    settingsSetBool(true, "raiseWindowOnUpdate");
    EXPECT_FALSE(bridge().isDirty());
    settingsSetBool(true, "showDiffs");
    EXPECT_TRUE(bridge().isDirty());
    settingsSetBool(false, "showDiffs");  // back as it was
    EXPECT_FALSE(bridge().isDirty());
    // The legacy exemption list is the nine keys (without the style shortcut key).
    EXPECT_EQ(AppPrefsWindowController::preferenceKeysThatDoNotRequirePreviewRefresh().size(), 9);
    settingsSetBool(true, "useCommandNumberForStyles");  // exempt from marking...
    EXPECT_FALSE(bridge().isDirty());
    AppPrefsWindowController::sharedPrefsWindowController().togglePrefsDirty();
    EXPECT_TRUE(bridge().isDirty());  // ...but not one of the legacy window's nine keys
}

TEST(SettingsWrites, SaveAndRefreshPostsOnceAndTakesANewSnapshot) {
    auto& prefs = AppPrefsWindowController::sharedPrefsWindowController();
    EXPECT_FALSE(AppPrefsWindowController::currentDefaultsRequirePreviewRefresh());  // no snapshot yet
    int posted = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "preferencesUpdatedNotification", [&posted](const platform::Notification&) { ++posted; });
    bridge().prepareForDisplay();
    settingsSetBool(true, "showDiffs");
    ASSERT_TRUE(bridge().isDirty());
    bridge().saveAndRefresh();
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(bridge().isDirty());
    EXPECT_EQ(prefs.origDefaults().value("showDiffs").toBool(), true);
    // A rules change marks the state dirty although no preference key has changed.
    platform::NotificationCenter::defaultCenter().post("tessaryRulesChanged");
    EXPECT_TRUE(bridge().isDirty());
    prefs.savePrefsAndRefresh();
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(prefs.isDirty());
    // The handler refers to the local counter, so it has to be gone before that variable is.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(SettingsWrites, ButtonActionsRunTheBridgeOperation) {
    // Both keys start out opposite to what the reset gives them, so the checks cannot pass on old
    // values.
    d().setBool(true, "openFileInFinderWithoutAsking");
    d().setBool(false, "warnAboutFileSize");
    EXPECT_TRUE(settingsPerformButtonAction("resetAlerts"));
    EXPECT_FALSE(d().boolForKey("openFileInFinderWithoutAsking"));
    EXPECT_TRUE(d().boolForKey("warnAboutFileSize"));
    EXPECT_EQ(d().stringForKey("openMDLinksInNewWindow"), "ask");
    // Action names are matched with their case, and a name that is not known returns false.
    EXPECT_FALSE(settingsPerformButtonAction("ResetAlerts"));
    EXPECT_FALSE(settingsPerformButtonAction(""));
}
