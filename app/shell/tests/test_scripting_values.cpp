// The values scripting turns into settings and back: export properties (margins, page sizes,
// font sizes), processor names, path checks, stored profile values, four-character codes,
// statistics records and heading answers.
#include <QCheckBox>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

#include "app/export/ExportProfileManager.h"
#include "app/shell/AppController.h"
#include "app/shell/VTAppleScriptAutomation.h"
#include "app/shell/VTScriptingSupport.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "platform/core/UserDefaults.h"


namespace {

// Expected margins are in points and listed top, left, bottom, right, which is not the order of
// the text, where right comes second. When `set` is false the four numbers are placeholders and
// are not compared.
struct MarginCase {
    const char* text;
    bool set;
    double top, left, bottom, right;
};

TEST(ScriptingExportProperties, MarginsByCount) {
    // One value serves all sides; two are top and bottom, then left and right; three are top,
    // sides, bottom, so "10 20 30" gives 20 on both left and right. Bare numbers are points, and
    // units may be in capitals: 2cm is 2 / 2.54 * 72 = 56.69, and 0.5 inch is 36. One negative
    // value rejects the whole list, even when the others are good.
    const MarginCase cases[] = {
        {"1in", true, 72, 72, 72, 72},
        {"2cm 1cm", true, 56.6929133858, 28.3464566929, 56.6929133858, 28.3464566929},
        {"10 20 30", true, 10, 20, 30, 20},
        {"1 2 3 4 5", true, 1, 4, 3, 2},  // top, right, bottom, left; the fifth is ignored
        {"10MM 0.5\"", true, 28.3464566929, 36, 28.3464566929, 36},
        {"-5", false, 0, 0, 0, 0},
        {"1in -2in", false, 0, 0, 0, 0},
        {"wide", false, 0, 0, 0, 0},
    };
    for (const MarginCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The extra key "x" shows that properties the conversion does not know pass through
        // untouched.
        const QVariantMap out = VTExportPreferencesFromProperties({{"margins", QString::fromUtf8(c.text)}, {"x", 1}});
        // The "margins" key is taken out even when its text cannot be used, so the raw text does
        // not end up among the settings.
        EXPECT_FALSE(out.contains("margins"));
        EXPECT_EQ(out.value("x"), QVariant(1));
        ASSERT_EQ(out.contains("topPrintMargin"), c.set);
        if (!c.set) continue;
        // The tolerance is needed because the metric values in the table are rounded to ten
        // decimals.
        EXPECT_NEAR(out.value("topPrintMargin").toDouble(), c.top, 1e-6);
        EXPECT_NEAR(out.value("leftPrintMargin").toDouble(), c.left, 1e-6);
        EXPECT_NEAR(out.value("bottomPrintMargin").toDouble(), c.bottom, 1e-6);
        EXPECT_NEAR(out.value("rightPrintMargin").toDouble(), c.right, 1e-6);
        // The kind matters as well as the number: a margin must be stored as a double even when
        // the text was a whole number such as "10".
        EXPECT_EQ(out.value("topPrintMargin").metaType().id(), QMetaType::Double);
    }
}

TEST(ScriptingExportProperties, PageSizeFontSizeAndStyle) {
    // A size given as numbers selects the custom page entry and stores width and height in inches,
    // as 6 and 9, not in points as margins are. The font size loses its unit and becomes a whole
    // number, 13.5 going up to 14, and also switches on the override of the base font size.
    const QVariantMap custom = VTExportPreferencesFromProperties(
        {{"pageSize", "6 x 9 in"}, {"fontSize", "13.5 pt"}, {"style", "Ink"}});
    EXPECT_EQ(custom.value("printPageSize").toString(), QString::fromUtf8("Custom\u2026"));
    EXPECT_DOUBLE_EQ(custom.value("printCustomPageWidth").toDouble(), 6);
    EXPECT_DOUBLE_EQ(custom.value("printCustomPageHeight").toDouble(), 9);
    EXPECT_EQ(custom.value("defaultPrintFontSize").toLongLong(), 14);
    EXPECT_EQ(custom.value("overrideBaseFontSize"), QVariant(true));
    EXPECT_FALSE(custom.contains("style"));
    EXPECT_FALSE(custom.contains("pageSize"));
    EXPECT_FALSE(custom.contains("fontSize"));
    // Applying it again changes nothing more.
    EXPECT_EQ(VTExportPreferencesFromProperties(custom), custom);

    // A named size is kept as it is. A font size of 0 is dropped, and the override flag must then
    // stay away too, or a size nobody gave would be in force.
    const QVariantMap named = VTExportPreferencesFromProperties({{"pageSize", "A4"}, {"fontSize", 0}});
    EXPECT_EQ(named.value("printPageSize").toString(), "A4");
    EXPECT_FALSE(named.contains("fontSize"));
    EXPECT_FALSE(named.contains("overrideBaseFontSize"));
    EXPECT_EQ(VTExportPreferencesFromProperties({{"fontSize", 11.5}}).value("defaultPrintFontSize").toLongLong(), 12);
    // The style is removed from the converted preferences, so its name has to be read from the
    // original properties. A value that is not text gives an empty name.
    EXPECT_EQ(VTExportPropertiesStyleName({{"style", "Ink"}}), "Ink");
    EXPECT_EQ(VTExportPropertiesStyleName({{"style", 3}}), "");
    EXPECT_TRUE(VTExportPreferencesFromProperties({}).isEmpty());
}

TEST(ScriptingNames, ProcessorsAndPreprocessors) {
    // Matching ignores case and surrounding spaces, and several aliases lead to one name. An empty
    // answer means the name was not accepted; that covers unknown names and also a command line,
    // which must not pass for a processor.
    const std::pair<const char*, const char*> processors[] = {
        {"cm", "CommonMark (GFM)"},     {"CommonMark", "CommonMark (GFM)"}, {"kramdown-2", "Kramdown"},
        {" mmd ", "MultiMarkdown"},     {"discount", "Discount"},           {"ostrel-beta", "Ostrel (beta)"},
        {"unified", "Ostrel (beta)"},   {"Custom", "custom"},               {"/bin/sh -c x", ""},
        {"pandoc", ""},                 {"", ""},
    };
    for (const auto& [in, out] : processors) EXPECT_EQ(VTNormalizedProcessorName(in), QString(out)) << in;
    // The optional separates two answers: an empty string is an accepted value and comes back
    // empty, while `nullopt` means refused, as for a path to a program.
    EXPECT_EQ(VTNormalizedPreprocessorValue("YES"), std::optional<QString>("true"));
    EXPECT_EQ(VTNormalizedPreprocessorValue(" no "), std::optional<QString>("false"));
    EXPECT_EQ(VTNormalizedPreprocessorValue(""), std::optional<QString>(""));
    EXPECT_EQ(VTNormalizedPreprocessorValue("/usr/bin/m4"), std::nullopt);
}

TEST(ScriptingPaths, WithinFolderByComponent) {
    // Whole components are compared, so "/a/bc" is not inside "/a/b" although the text begins the
    // same. Dots are resolved first: "/a/b/../c/x" is really "/a/c/x" and falls outside. A folder
    // counts as within itself, with or without a trailing slash, and an empty path or folder never
    // matches.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/a/b/c.pdf", "/a/b", true}, {"/a/b", "/a/b/", true},   {"/a/bc/x.pdf", "/a/b", false},
        {"/a/b/../c/x", "/a/b", false}, {"/a/b/./x", "/a/b", true}, {"", "/a", false},
        {"/a", "", false},            {"/x", "/", true},
    };
    for (const auto& [path, folder, inside] : cases)
        EXPECT_EQ(VTPathIsWithinFolder(path, folder), inside) << path << " in " << folder;
    // Colons become slashes, with the leading one as the root. A relative path gives an empty
    // string, not a guess at a base folder.
    EXPECT_EQ(VTPOSIXPathFromScriptPath(":Users:me:a.md"), "/Users/me/a.md");
    EXPECT_EQ(VTPOSIXPathFromScriptPath("relative/a.md"), "");
}

TEST(ScriptingProfiles, StoredValuesKeepTheirKinds) {
    // Fixed in UTC so that the expected text, ending in Z, does not depend on the machine's time
    // zone.
    const QDateTime date(QDate(2024, 1, 31), QTime(23, 0), QTimeZone::utc());
    EXPECT_EQ(AppController::convertValueForAppleScript(true), QVariant(true));
    // Integers widen to 64 bits, and 0 must stay a number and not turn into false.
    EXPECT_EQ(AppController::convertValueForAppleScript(0).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(AppController::convertValueForAppleScript(0).toLongLong(), 0);
    EXPECT_DOUBLE_EQ(AppController::convertValueForAppleScript(2.75).toDouble(), 2.75);
    EXPECT_EQ(AppController::convertValueForAppleScript(date), QVariant("2024-01-31T23:00:00Z"));
    EXPECT_EQ(AppController::convertValueForAppleScript(QByteArray("x")), QVariant("[Binary Data]"));
    // Null elements are left out of a list, so three items become two.
    EXPECT_EQ(AppController::convertValueForAppleScript(QVariantList{1, QVariant(), "a"}), QVariant(QVariantList{qint64(1), "a"}));
    EXPECT_EQ(AppController::textFormOfPreference(false), "false");
    EXPECT_EQ(AppController::textFormOfPreference(1), "1");
    EXPECT_EQ(AppController::textFormOfPreference(2.75), "2.75");
    EXPECT_EQ(AppController::createValueDescriptor(2.75), QVariant(2.75));
    // Unlike the conversion above, this one leaves an int as an int.
    EXPECT_EQ(AppController::createValueDescriptor(2).metaType().id(), QMetaType::Int);

    // Keys shrink to their first four characters, so these three all become 'prin' and a single
    // entry remains. Which value that entry holds is not checked here.
    const QVariantMap record = AppController::createProfileRecordDescriptor(
        "Print", {{"printPageSize", "A4"}, {"printCustomPageWidth", 6.0}, {"printCustomPageHeight", 9.0}});
    EXPECT_EQ(record.value("pnam"), QVariant("Print"));
    const QVariantMap prefs = record.value("pref").toMap();
    EXPECT_EQ(prefs.size(), 1);  // all three share 'prin'; the last written stays
    EXPECT_TRUE(prefs.contains("prin"));
}

TEST(ScriptingProfiles, DefaultServicesLayPropertiesOverProfilesAndPutSettingsBack) {
    // One settings store is shared across the process, so the checks for absent keys below rely on
    // nothing having set those keys before.
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    ExportProfileManager::sharedManager().setupDefaultProfileIfNeeded();
    // Stands for the user's own setting: it has to show up in a new profile and still be there
    // unchanged at the end.
    d.setObject("Letter", "printPageSize");
    VTScriptingServices services;
    VTError error;
    // A new profile is the current settings with the given properties laid over them, so "Print"
    // gets both the Letter size and the 72 point margin.
    ASSERT_TRUE(services.createProfile("Print", {{"topPrintMargin", 72.0}}, &error)) << error.message.toStdString();
    auto stored = services.preferencesForProfile("Print");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value("printPageSize"), QVariant("Letter"));
    EXPECT_DOUBLE_EQ(stored->value("topPrintMargin").toDouble(), 72);
    EXPECT_FALSE(d.persistentDomain().contains("topPrintMargin"));  // the settings did not take it

    // "print" finds the profile stored as "Print", and the update merges: the font size is added
    // while the margin from creation stays.
    ASSERT_TRUE(services.updateProfile("print", {{"defaultPrintFontSize", 12}}, &error)) << error.message.toStdString();
    // Read again because `stored` still holds the profile as it was before the update.
    stored = services.preferencesForProfile("Print");
    EXPECT_EQ(stored->value("defaultPrintFontSize").toLongLong(), 12);
    EXPECT_DOUBLE_EQ(stored->value("topPrintMargin").toDouble(), 72);
    EXPECT_FALSE(d.persistentDomain().contains("defaultPrintFontSize"));
    EXPECT_EQ(d.stringForKey("printPageSize"), "Letter");
    // An update does not create a missing profile; it returns false and names the profile in the
    // message.
    EXPECT_FALSE(services.updateProfile("Nope", {{"a", 1}}, &error));
    EXPECT_EQ(error.message, "Profile 'Nope' not found");

    // A one-off override leaves every other setting alone and is taken off again.
    const auto restore = services.applyExportOverrides({{"topPrintMargin", 10.0}});
    EXPECT_DOUBLE_EQ(d.doubleForKey("topPrintMargin"), 10);
    EXPECT_EQ(d.stringForKey("printPageSize"), "Letter");
    restore();
    // The margin was not set before, so undoing removes the key instead of leaving a value behind.
    EXPECT_FALSE(d.persistentDomain().contains("topPrintMargin"));
    EXPECT_EQ(d.stringForKey("printPageSize"), "Letter");
}

// The services lay only export settings over the user's: never a processor's command line.
TEST(ScriptingProfiles, DefaultServicesLayOnlyExportSettingsOver) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    // The earlier value is read first, so the check compares with whatever was there, set or not.
    const QVariant before = d.objectForKey("customMarkdownProcessor");
    VTScriptingServices services;
    // One allowed key is mixed with two that are not. The margin arriving shows that the call took
    // effect and that the processor keys were filtered one by one, not the whole map refused.
    const auto restore = services.applyExportOverrides(
        {{"customMarkdownProcessor", "/bin/sh"}, {"useCustomMarkdownProcessor", true}, {"topPrintMargin", 10.0}});
    EXPECT_EQ(d.objectForKey("customMarkdownProcessor"), before);
    EXPECT_FALSE(d.persistentDomain().contains("customMarkdownProcessor"));
    EXPECT_FALSE(d.persistentDomain().contains("useCustomMarkdownProcessor"));
    EXPECT_DOUBLE_EQ(d.doubleForKey("topPrintMargin"), 10);
    restore();
    EXPECT_FALSE(d.persistentDomain().contains("topPrintMargin"));
}

TEST(ScriptingProfiles, FourCharacterCodes) {
    // The first four characters are packed with the first in the highest byte: p, r, i, n are 70,
    // 72, 69, 6e in hex. The rest of the name is ignored.
    EXPECT_EQ(fourCharCodeFromString("printPageSize"), 0x7072696eu);  // 'prin'
    EXPECT_EQ(fourCharCodeFromString(""), 0x6e756c6cu);               // 'null'
    // Names shorter than four characters are filled up with spaces, which remain when the code is
    // turned back into text.
    EXPECT_EQ(fourCharCodeText(fourCharCodeFromString("ab")), "ab  ");
    EXPECT_EQ(fourCharCodeText(fourCharCodeFromString("pnam")), "pnam");
}

TEST(ScriptingStatistics, ReadingTimeAndGulpeaseBands) {
    // 1000 words give 4.0 minutes, that is 250 words a minute.
    const QVariantMap stats{{"words", 1000}, {"sentences", 50}, {"characters", 5000}, {"paragraphs", 10}};
    // The lower limits belong to the band: 80 is band 4, but 79.9 is band 3. Scores above 0 and
    // below 40 are band 1, and a score of 0 has no band.
    const std::pair<double, int> bands[] = {{80, 4}, {79.9, 3}, {60, 3}, {40, 2}, {0.1, 1}, {0, 0}};
    for (const auto& [gulpease, band] : bands) {
        const QVariantMap record = VTScriptingStatisticsRecord(stats, {{"gulpease", gulpease}});
        EXPECT_DOUBLE_EQ(record.value("reading_time_minutes").toDouble(), 4.0);
        // For a score of 0 the key is left out altogether, not written as 0.
        EXPECT_EQ(record.contains("gulpease_band"), band != 0) << gulpease;
        if (band) {
            EXPECT_EQ(record.value("gulpease_band").toInt(), band) << gulpease;
        }
    }
    EXPECT_DOUBLE_EQ(VTScriptingStatisticsRecord({{"words", 0}}, {}).value("reading_time_minutes").toDouble(), 0);
    // Without text statistics there is no record, even when a readability score is at hand.
    EXPECT_TRUE(VTScriptingStatisticsRecord({}, {{"gulpease", 50}}).isEmpty());
}

TEST(ScriptingHeadings, AnswersThatAreNoOutlineGiveNone) {
    // Parsing is not enough: the answer must be an array, and only its objects count. A single
    // object is therefore no outline, and "[1, "x"]" loses both of its elements.
    for (const char* answer : {"", " null ", "undefined", "{\"title\":\"x\"}", "not json", "[1, \"x\"]"})
        EXPECT_TRUE(VTAppleScriptAutomation::headingsFromJSON(answer).isEmpty()) << answer;
    // Fields that are missing get defaults instead of dropping the heading: B has no id and gets
    // an empty one, and the second entry gets an empty title and level 0.
    const QList<QVariantMap> list = VTAppleScriptAutomation::headingsFromJSON(
        R"([{"title":"A","id":"a","level":2,"children":[{"title":"B","level":3}]},{"id":7}])");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].value("title"), QVariant("A"));
    // Children are kept as a list of maps inside the variant, so they are read back as that same
    // type.
    const auto children = list[0].value("children").value<QList<QVariantMap>>();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0].value("id"), QVariant(""));
    EXPECT_EQ(children[0].value("level"), QVariant(3));
    EXPECT_EQ(list[1].value("title"), QVariant(""));
    EXPECT_EQ(list[1].value("level"), QVariant(0));
    // A hostile page's deep nesting is cut off, not followed to the end.
    QString deep;
    // Builds well-formed JSON: 400 arrays opened, an empty one at the centre, then each closed
    // again. The outermost heading must survive, so the answer is shortened and not thrown away.
    for (int i = 0; i < 400; ++i) deep += R"([{"title":"x","children":)";
    deep += "[]";
    for (int i = 0; i < 400; ++i) deep += "}]";
    EXPECT_EQ(VTAppleScriptAutomation::headingsFromJSON(deep).size(), 1);
}

TEST(ScriptingScripts, StringLiteralsAreEscaped) {
    // A null string still yields a complete, empty literal, so a script built around it stays
    // valid.
    EXPECT_EQ(VTAppleScriptAutomation::scriptStringLiteral(QString()), "''");
    // The literal is in single quotes, so an unescaped quote would end it early, and a raw line
    // break would break the script. The backslash is doubled so that it does not join with the
    // character after it.
    EXPECT_EQ(VTAppleScriptAutomation::scriptStringLiteral("it's\\\n\r"), "'it\\'s\\\\\\n\\r'");
}

class ScriptingShell : public shelltest::ShellTest {};

TEST_F(ScriptingShell, MathJaxPackagesAndTheHelpLink) {
    QList<QUrl> opened;
    AppServices services;
    // Stands in for opening a browser: it records the address and reports success.
    services.workspaceOpenURL = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    AppController& c = makeController(std::move(services));
    c.installCommandLineTool();
    EXPECT_TRUE(opened.isEmpty());  // no maker's site set
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    // The address is set after the first call and used by the second, so it is looked up on each
    // call. Its trailing slash must not be doubled when the help page is added.
    d.setObject("https://maker.example/", QString::fromLatin1(AppController::kMakerSiteBaseURLKey));
    c.installCommandLineTool();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), "https://maker.example/help/Command_Line_Utility");

    c.showMathJaxPackages(nullptr);
    QWidget* popover = c.mathJaxPackagesPopover();
    ASSERT_NE(popover, nullptr);
    QStringList keys;
    // Each box carries its settings key as its object name, so this list fixes both the keys and
    // their order in the popover.
    for (QCheckBox* box : popover->findChildren<QCheckBox*>()) keys << box->objectName();
    EXPECT_EQ(keys, (QStringList{"mathJaxEnablePhysics", "mathJaxEnableMhchem", "mathJaxEnableBraket",
                                 "mathJaxEnableBoldsymbol"}));
    // Ticking a box writes the setting at once, with no separate step to apply it.
    popover->findChild<QCheckBox*>("mathJaxEnableMhchem")->setChecked(true);
    EXPECT_TRUE(d.boolForKey("mathJaxEnableMhchem"));
    c.showMathJaxPackages(nullptr);
    EXPECT_EQ(c.mathJaxPackagesPopover(), popover);  // made once, kept
}

}  // namespace
