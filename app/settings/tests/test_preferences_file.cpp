/*
 * Follows preferences from the user defaults into a JSON file and back, and checks which keys may
 * travel, which values are accepted and what the user is told. An import reads and parses the
 * file, checks that enough of its keys are known, asks for confirmation and then applies a plan of
 * writes and warnings. A recording prompter takes the place of the dialogs, so the list of alert
 * titles shows how far an import got. The defaults are shared by the whole process, so tests set
 * or remove the keys they depend on.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <ctime>

#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/VTPreferencesFile.h"
#include "app/settings/VantryPreferencesDocument.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "app/preview/AppServices.h"
#include "platform/core/Json.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/SmallDisk.h"

namespace {

platform::UserDefaults& d() {
    return platform::UserDefaults::standardUserDefaults();
}

AppPrefsWindowController& prefs() {
    return AppPrefsWindowController::sharedPrefsWindowController();
}

// The prompter is installed before the test body runs and taken out again in TearDown, so alerts
// raised in a test end up in its own recorder. With no answer queued, the confirmation is
// accepted.
struct Fixture : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<RecordingPrompter> prompter = installRecordingPrompter();
    void TearDown() override { VTSetSharedAccessPrompter(nullptr); }
    // Opening with WriteOnly truncates, so a second call under the same name replaces the file
    // that an earlier URL points to. Import the first file before writing the next.
    QUrl write(const QByteArray& bytes, const QString& name = "p.vantryprefs") {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return QUrl::fromLocalFile(path);
    }
    // The map must hold only what JSON can express, because the generated result is used directly.
    QUrl writeJSON(const QVariantMap& map) { return write(*platform::json::generate(map).value); }
};

}  // namespace

TEST(PreferencesFile, ConversionTable) {
    // The channels are written as red, green, blue, alpha in two hex digits each: 0.5 becomes 80.
    EXPECT_EQ(VTJSONValueForPreferenceValue(QColor::fromRgbF(1, 0.5, 0, 1)).toString(), "#FF8000FF");
    // The length is given because the first byte is zero; without it the array would end there and
    // be empty.
    EXPECT_EQ(VTJSONValueForPreferenceValue(QByteArray("\x00\xffhi", 4)).toString(), "AP9oaQ==");
    const QDateTime utc(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    // Dates are written in the local time zone, so the zone is fixed here, and tzset() makes the C
    // library read the changed TZ.
    qputenv("TZ", "UTC");
    tzset();
    EXPECT_EQ(VTJSONValueForPreferenceValue(utc).toString(), "2024-05-06T07:08:09Z");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // The same instant with the Berlin summer offset: 07:08:09 UTC is 09:08:09 at +02:00.
    EXPECT_EQ(VTJSONValueForPreferenceValue(utc).toString(), "2024-05-06T09:08:09+02:00");
    // Conversion goes down into maps and lists. An invalid value is left out of the map instead of
    // being written as null.
    const QVariant nested = VTJSONValueForPreferenceValue(
        QVariantMap{{"list", QVariantList{QByteArray("ab"), 3, true}}, {"none", QVariant()}});
    EXPECT_EQ(nested.toMap().value("list").toList(), QVariantList({"YWI=", 3, true}));
    EXPECT_FALSE(nested.toMap().contains("none"));

    for (const char* key : {"SUEnableAutomaticChecks", "SPUFoo", "SSUBar", "approvedDocumentProcessors",
                            "tessaryRulesDigest", "sandboxSecureBookmarks", "sandboxRegularBookmarks"})
        EXPECT_FALSE(VTPreferenceKeyIsExportable(key)) << key;
    // The prefix test is case-sensitive: "Sugar" begins with "Su", not "SU", and may be exported.
    EXPECT_TRUE(VTPreferenceKeyIsExportable("Sugar"));
    // The extension is matched without regard to case, but only for local files; the https URL
    // with the right extension is refused.
    EXPECT_TRUE(AppPrefsWindowController::isVantryPreferencesFileURL(QUrl::fromLocalFile("/tmp/A.VANTRYPREFS")));
    EXPECT_FALSE(AppPrefsWindowController::isVantryPreferencesFileURL(QUrl("https://x.org/a.vantryprefs")));
    EXPECT_EQ(AppPrefsWindowController::exportedPreferencesFileName(), "VantryPreferences.vantryprefs");
}

TEST_F(Fixture, ExportThenImportRoundTrips) {
    d().registerDefaults({{"showWordCount", true}});
    d().setObject(QByteArray("\x01\x02", 2), "someBlob");
    d().setObject(QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5), Qt::UTC), "lastCheckDate");
    d().setInteger(3, "documentTabbingMode");
    // This key and the next must stay out of the exported file.
    d().setObject("x", "SUFeedURL");
    d().setObject("keep", "approvedDocumentProcessors");
    const QString path = dir.filePath(AppPrefsWindowController::exportedPreferencesFileName());
    prefs().exportPreferencesToURL(QUrl::fromLocalFile(path));
    ASSERT_EQ(prompter->titles(), QStringList({"Export Successful"}));
    EXPECT_EQ(prompter->alerts[0].request.informativeText, "Preferences exported to:\n" + path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QVariantMap exported = platform::json::parse(f.readAll()).value->toMap();
    EXPECT_EQ(exported.value("someBlob").toString(), "AQI=");
    EXPECT_FALSE(exported.contains("SUFeedURL"));
    EXPECT_FALSE(exported.contains("approvedDocumentProcessors"));
    // The test only registers a default for this key and does not set it, yet it is exported.
    EXPECT_TRUE(exported.contains("showWordCount"));

    // The three values are changed after the export, so the checks below pass only if the import
    // really restores them. They keep their types, as the type of the existing value decides how
    // the text from the file is turned back into bytes or a date.
    d().setObject(QByteArray("zz"), "someBlob");
    d().setInteger(1, "documentTabbingMode");
    d().setObject(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC), "lastCheckDate");
    int posted = 0;
    // The observer refers to the local counter and is removed right after the import. The count of
    // 1 therefore also shows that the notification is delivered before the import call returns.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "preferencesUpdatedNotification", [&posted](const platform::Notification&) { ++posted; });
    prefs().importPreferencesFromURL(QUrl::fromLocalFile(path));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(prompter->titles(), QStringList({"Export Successful", "Import Preferences", "Import Successful"}));
    EXPECT_EQ(d().dataForKey("someBlob"), QByteArray("\x01\x02", 2));
    EXPECT_EQ(d().integerForKey("documentTabbingMode"), 3);
    EXPECT_EQ(d().objectForKey("lastCheckDate").toDateTime().toUTC(),
              QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_FALSE(d().objectForKey("SUFeedURL").isValid());  // cleaned up after the import
    EXPECT_TRUE(prefs().isDirty());
    EXPECT_EQ(posted, 1);
}

TEST_F(Fixture, PlausibilityNeedsHalfTheKeysKnown) {
    d().registerDefaults({{"a1", 1}, {"a2", 2}});
    // Two of the four keys are known, which is just enough, so the import gets as far as the
    // confirmation.
    const QUrl half = writeJSON({{"a1", 5}, {"a2", 6}, {"u1", 1}, {"u2", 1}});
    prompter->answers = {1};  // cancel the confirmation
    prefs().importPreferencesFromURL(half);
    EXPECT_EQ(prompter->titles(), QStringList({"Import Preferences"}));
    EXPECT_EQ(d().integerForKey("a1"), 1);  // cancelled: nothing changed

    prompter->alerts.clear();
    // Here one of three is known, less than half. The import fails before any confirmation is
    // shown.
    prefs().importPreferencesFromURL(writeJSON({{"a1", 5}, {"u1", 1}, {"u2", 1}}));
    ASSERT_EQ(prompter->titles(), QStringList({"Import Failed"}));
    EXPECT_EQ(prompter->alerts[0].request.informativeText,
              "The selected file does not appear to be a valid Vantry preferences file.");

    prompter->alerts.clear();
    // An empty object has no unknown keys to count against it and is imported with nothing to
    // write. The one queued answer has been used up by now, so the confirmation is accepted.
    prefs().importPreferencesFromURL(write("{}"));
    EXPECT_EQ(prompter->titles(), QStringList({"Import Preferences", "Import Successful"}));
}

TEST_F(Fixture, BadFilesGiveTheAlertAndChangeNothing) {
    d().setInteger(7, "readingSpeed");
    // The brackets balance, so inside an object this is well-formed JSON, and only its nesting
    // depth can get it refused.
    const QByteArray deep = QByteArray(10000, '[') + QByteArray(10000, ']');
    // The string alone is as long as the limit, so the key and quotes around it push the file
    // over. It is otherwise valid JSON, and the message shows that the size is checked before
    // parsing.
    QByteArray huge = "{\"readingSpeed\": \"";
    huge += QByteArray(kVTPreferencesFileMaxBytes, 'x');
    huge += "\"}";
    // The array and the bare string are valid JSON too, but the top level has to be an object, and
    // they get the same message as broken text.
    const struct {
        QByteArray bytes;
        const char* informative;
    } cases[] = {
        {"not json", "Invalid JSON format in preferences file."},
        {"[1,2]", "Invalid JSON format in preferences file."},
        {"\"text\"", "Invalid JSON format in preferences file."},
        {"{\"readingSpeed\": 1", "Invalid JSON format in preferences file."},
        {"{\"a\":" + deep + "}", "Invalid JSON format in preferences file."},
        {huge, "Failed to read file: The file is larger than 16 MB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.informative);
        // Cleared in each round so that alerts[0] belongs to the file just imported.
        prompter->alerts.clear();
        prefs().importPreferencesFromURL(write(c.bytes));
        ASSERT_EQ(prompter->titles(), QStringList({"Import Failed"}));
        EXPECT_EQ(prompter->alerts[0].request.informativeText, c.informative);
        // The truncated file names readingSpeed with the value 1, so a partly applied import would
        // show here.
        EXPECT_EQ(d().integerForKey("readingSpeed"), 7);
    }
    prompter->alerts.clear();
    prefs().importPreferencesFromURL(QUrl::fromLocalFile(dir.filePath("missing.vantryprefs")));
    ASSERT_EQ(prompter->titles(), QStringList({"Import Failed"}));
    // Only the start is compared, since the rest of the message depends on why the file could not
    // be read.
    EXPECT_TRUE(prompter->alerts[0].request.informativeText.startsWith("Failed to read file: "));
}

// Works on the plan alone, which lists the writes and warnings without applying them or raising an
// alert. Each value in the file is judged against the value the key has now.
TEST(PreferencesFile, PerKeyRules) {
    auto& defaults = d();
    // These values give each key an existing type, against which the file's value is compared.
    QVariantMap registered;
    registered["defaultPreviewStyle"] = 0;
    registered["aNumber"] = 5;
    registered["aBool"] = true;
    registered["aString"] = QString("s");
    registered["aData"] = QByteArray("d");
    registered["aList"] = QVariantList{QString("x")};
    registered["hasMigratedToVTTessary"] = false;
    registered["customMarkdownProcessor"] = QString("");
    // Three date keys, so that a readable date, unreadable text and a number can each be tried on
    // one.
    for (const char* key : {"someDate", "otherDate", "thirdDate"})
        registered[key] = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    defaults.registerDefaults(registered);
    const QString archive = QString::fromLatin1(QByteArray("bplist00\x01\x02").toBase64());
    const QString png = QString::fromLatin1(QByteArray("\x89PNG\r\n").toBase64());
    // The 21 entries fall into three groups: seven are written, twelve are skipped with a warning
    // and two are dropped without one.
    const QVariantMap file = {
        {"defaultPreviewStyle", 9999},
        {"SUAutomaticallyUpdate", true},
        {"aNumber", true},
        {"aBool", 1},
        {"aString", 3},
        {"aData", "not base64!"},
        {"aList", QVariantList{"y", "z"}},
        {"someDate", "2024-02-03T04:05:06+02:00"},
        {"otherDate", "no date"},
        {"thirdDate", 17},
        {"unknownKey", 1},
        {"showWordCount", "yes"},
        {"readingSpeed", 250},
        {"outlineModeExtensions", QVariantList{"a", 1}},
        {"customMarkdownProcessor", "/usr/bin/evil"},
        {"hasMigratedToVTTessary", true},
        {"printHeaderTopLeft", QString("a") + QChar(0) + "b"},
        {"approvedDocumentProcessors", QVariantList{"/bin/sh"}},
        {"alphaLevel", 1e40},
        {"limitTextWidthPixels", 120},
        {"defaultPrintFontSize", 24},
    };
    VTPreferencesImportPlan plan = VTPlanPreferencesImport(file, {"hasMigratedToVTTessary"});
    // Collected into a hash because the comparison is about which keys are written, not their
    // order.
    QHash<QString, QVariant> writes;
    for (const auto& [k, v] : plan.writes) writes.insert(k, v);
    EXPECT_EQ(QSet<QString>(writes.keyBegin(), writes.keyEnd()),
              QSet<QString>({"aList", "someDate", "otherDate", "thirdDate", "readingSpeed", "hasMigratedToVTTessary",
                             "defaultPrintFontSize"}));
    // The offset is honoured: 04:05:06 at +02:00 is 02:05:06 in UTC.
    EXPECT_EQ(writes.value("someDate").toDateTime().toUTC(), QDateTime(QDate(2024, 2, 3), QTime(2, 5, 6), Qt::UTC));
    // Date keys are lenient: text that is no date and even a number are written as they came,
    // while other types are skipped on a mismatch.
    EXPECT_EQ(writes.value("otherDate").toString(), "no date");
    EXPECT_EQ(writes.value("thirdDate").toInt(), 17);
    const QString warnings = plan.warnings.join('\n');
    // Boolean and number count as different types in both directions, so true for aNumber and 1
    // for aBool are both refused. Numbers are also held to a range: 120 for limitTextWidthPixels
    // lies below its minimum of 300. Text holding a null character cannot be stored at all.
    for (const char* expected : {"Skipped imported defaultPreviewStyle = 9999 (keeping current value)",
                                 "Skipped key aNumber: type mismatch (existing: Number, imported: Boolean)",
                                 "Skipped key aBool: type mismatch (existing: Boolean, imported: Number)",
                                 "Skipped key aString: type mismatch for NSString",
                                 "Skipped key aData: could not convert string to NSData",
                                 "Skipped key unknownKey: not a setting of this application",
                                 "Skipped key showWordCount: type mismatch (existing: Boolean, imported: String)",
                                 "Skipped key outlineModeExtensions: type mismatch",
                                 "Skipped key customMarkdownProcessor: names a program or path and was not chosen",
                                 "Skipped key printHeaderTopLeft: the value cannot be stored",
                                 "Skipped key alphaLevel: 1e+40 is outside 0.2 to 1",
                                 "Skipped key limitTextWidthPixels: 120 is outside 300 to 3000"})
        EXPECT_TRUE(warnings.contains(expected)) << expected << "\n" << warnings.toStdString();
    // Keys of these kinds are dropped silently, so the user sees no warning about them.
    EXPECT_FALSE(warnings.contains("SUAutomaticallyUpdate"));
    EXPECT_FALSE(warnings.contains("approvedDocumentProcessors"));

    // Archived colours and images are never decoded; plain data is.
    for (const QString& blob : {archive, png}) {
        const auto p = VTPlanPreferencesImport({{"aData", blob}}, {});
        EXPECT_TRUE(p.writes.isEmpty());
        EXPECT_TRUE(p.warnings.value(0).contains("archived or image data is not imported"));
    }
    // aData still has its registered byte value from above, so the text is read as base64 and
    // gives one write of two bytes.
    const auto plain = VTPlanPreferencesImport({{"aData", "AQI="}}, {});
    ASSERT_EQ(plain.writes.size(), 1);
    EXPECT_EQ(plain.writes[0].second.toByteArray(), QByteArray("\x01\x02", 2));
    // The counterpart of the skipped 9999: a style number of 3 is accepted.
    EXPECT_TRUE(AppPrefsWindowController::shouldImportPreferenceValue(3, "defaultPreviewStyle"));
}

TEST_F(Fixture, KeysNamingProgramsAreListedAndTakenOnlyWhenTicked) {
    d().registerDefaults({{"customMarkdownProcessor", ""}, {"externalEditorURL", ""}, {"showWordCount", true}});
    // Removes values set earlier so that the registered empty strings show through and the checks
    // below start from a known state.
    for (const char* key : {"customMarkdownProcessor", "externalEditorURL"}) d().removeObjectForKey(key);
    const QUrl url = writeJSON({{"customMarkdownProcessor", "/opt/md"}, {"externalEditorURL", "/usr/share/applications/x.desktop"},
                                {"showWordCount", false}});
    prefs().importPreferencesFromURL(url);
    // One alert asks for confirmation and one reports the result; the size is checked first
    // because the first is read by index.
    ASSERT_EQ(prompter->alerts.size(), 2);
    const VTAlertRequest& confirm = prompter->alerts[0].request;
    EXPECT_TRUE(confirm.informativeText.contains("customMarkdownProcessor, externalEditorURL"));
    // The tick box is offered but starts unticked, so taking these keys needs a deliberate step.
    EXPECT_FALSE(confirm.suppressionButtonTitle.isEmpty());
    EXPECT_FALSE(confirm.suppressionButtonChecked);
    EXPECT_EQ(d().stringForKey("customMarkdownProcessor"), "");
    EXPECT_EQ(d().stringForKey("externalEditorURL"), "");
    // The harmless key from the same file is imported all the same; leaving the tick box alone
    // holds back only the two listed keys.
    EXPECT_FALSE(d().boolForKey("showWordCount"));

    prompter->alerts.clear();
    // The same file again, now with the box ticked, which is the only difference between the two
    // runs.
    prompter->tickSuppression = true;
    prefs().importPreferencesFromURL(url);
    EXPECT_EQ(d().stringForKey("customMarkdownProcessor"), "/opt/md");
    EXPECT_EQ(d().stringForKey("externalEditorURL"), "/usr/share/applications/x.desktop");
}

TEST_F(Fixture, KeysNamingScriptsPathsAndAnswersAreTakenOnlyWhenTicked) {
    const QVariantMap registered = {{"localJS", QVariantList{}},
                                    {"mathJaxCDNBase", "https://cdn.jsdelivr.net/npm/mathjax@3"},
                                    {"allowURLScriptCommands", false},
                                    {"taskCheckboxEditAllowedPaths", QVariantList{}},
                                    {"openFileInFinderWithoutAsking", false},
                                    {"VTShareServiceHost", "share.example.org"},
                                    {"VTShareAllowedAPIHosts", QVariantList{"api.share.example.org"}}};
    d().registerDefaults(registered);
    // With stored values gone, objectForKey falls back to the registered ones, which the first
    // round compares against.
    for (auto it = registered.cbegin(); it != registered.cend(); ++it) d().removeObjectForKey(it.key());
    // Each value differs from the registered one but has the same type, so a key left unchanged
    // was held back by the tick box rule and not by a type mismatch.
    const QVariantMap hostile = {{"localJS", QVariantList{"/tmp/steal.js"}},
                                 {"mathJaxCDNBase", "https://attacker.example/mathjax"},
                                 {"allowURLScriptCommands", true},
                                 {"taskCheckboxEditAllowedPaths", QVariantList{"/home"}},
                                 {"openFileInFinderWithoutAsking", true},
                                 {"VTShareServiceHost", "attacker.example"},
                                 {"VTShareAllowedAPIHosts", QVariantList{"attacker.example"}}};
    const QUrl url = writeJSON(hostile);
    prefs().importPreferencesFromURL(url);
    ASSERT_FALSE(prompter->alerts.isEmpty());
    const QString listed = prompter->alerts[0].request.informativeText;
    // Each key must be named in the confirmation text and still have its registered value.
    for (auto it = hostile.cbegin(); it != hostile.cend(); ++it) {
        EXPECT_TRUE(listed.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(d().objectForKey(it.key()), registered.value(it.key())) << it.key().toStdString();
    }

    // Emptied before the second import, so the recorder holds only that run's alerts.
    prompter->alerts.clear();
    prompter->tickSuppression = true;
    prefs().importPreferencesFromURL(url);
    for (auto it = hostile.cbegin(); it != hostile.cend(); ++it)
        EXPECT_EQ(d().objectForKey(it.key()), it.value()) << "ticked: " << it.key().toStdString();
}

// The folders this user allowed to run their documents' scripts, to load web content or to
// be read by includes are this machine's answers: a preferences file neither takes them away
// nor brings them in, also when the user takes its program settings.
TEST_F(Fixture, FolderAllowancesNeverLeaveOrEnterThroughTheFile) {
    const QVariantMap own = {
        {"documentScriptFolders", QVariantList{"/home/me/notes"}},
        {"documentRemoteContentFolders", QVariantList{"/home/me/notes"}},
        {"includeFolderGrants", QVariantList{QVariantMap{{"documentFolder", "/home/me/notes"}, {"folder", "/home/me/shared"}}}},
        {"bookmark:/home/me/notes", QByteArray("/home/me/notes")},
        {"VTTeleprompterRecordingFolderBookmark", QByteArray("/home/me/takes")},
        {"customWordStylesSecurityBookmark", QByteArray("/home/me/styles")},
    };
    // The values are stored, not just registered, so their absence from the export is due to the
    // keys themselves.
    for (auto it = own.cbegin(); it != own.cend(); ++it) d().setObject(it.value(), it.key());
    const QString exported = dir.filePath("mine.vantryprefs");
    prefs().exportPreferencesToURL(QUrl::fromLocalFile(exported));
    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QVariantMap written = platform::json::parse(f.readAll()).value->toMap();
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        EXPECT_FALSE(written.contains(it.key())) << "exported: " << it.key().toStdString();

    // Byte values are given as base64 text, the form in which the export writes them, so a wrong
    // encoding is not what keeps them out.
    const QVariantMap hostile = {
        {"documentScriptFolders", QVariantList{"/"}},
        {"documentRemoteContentFolders", QVariantList{"/"}},
        {"includeFolderGrants", QVariantList{QVariantMap{{"documentFolder", "/home/me/Downloads"}, {"folder", "/home/me/.ssh"}}}},
        {"bookmark:/home/me/notes", QString::fromLatin1(QByteArray("/").toBase64())},
        {"VTTeleprompterRecordingFolderBookmark", QString::fromLatin1(QByteArray("/home/me/.config").toBase64())},
        {"customWordStylesSecurityBookmark", QString::fromLatin1(QByteArray("/").toBase64())},
    };
    // Ticked on purpose: even this consent must not let the folder keys through.
    prompter->tickSuppression = true;
    prefs().importPreferencesFromURL(writeJSON(hostile));
    // Leaving these keys out is not an error, and the import as a whole still reports success.
    EXPECT_TRUE(prompter->titles().contains("Import Successful")) << qPrintable(prompter->titles().join(", "));
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        EXPECT_EQ(d().objectForKey(it.key()), it.value()) << "imported: " << it.key().toStdString();
    // Removed so that the folder answers do not stay in the shared defaults for later tests.
    for (auto it = own.cbegin(); it != own.cend(); ++it) d().removeObjectForKey(it.key());
}

TEST_F(Fixture, ImportedProcessorKeepsItsFlagsInStep) {
    d().registerDefaults({{"defaultProcessor", "MultiMarkdown"}, {"isMultiMarkdownDefault", true}});
    // The file holds only the processor's name. Both flags have to follow from it: the
    // MultiMarkdown one goes from true to false and the Ostrel one becomes true.
    prefs().importPreferencesFromURL(writeJSON({{"defaultProcessor", "Ostrel (beta)"}}));
    EXPECT_EQ(d().stringForKey("defaultProcessor"), "Ostrel (beta)");
    EXPECT_FALSE(d().boolForKey("isMultiMarkdownDefault"));
    EXPECT_TRUE(d().boolForKey("isOstrelDefault"));
}

// An import while the settings folder's disk is full is not reported as done: the settings
// file keeps its old bytes, the settings in use are the old ones too (a later save does not
// finish the import) and the user hears that the import could not be saved.
TEST_F(Fixture, AnImportThatCannotBeWrittenIsNotReportedDone) {
    const QString file = platform::UserDefaults::standardFilePath();
    // The settings folder gets a disk of 128 KiB, small enough to be filled quickly.
    testsupport::SmallDisk disk(QFileInfo(file).absolutePath(), 128 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    // Saved while there is still room, so that the file has known bytes to compare with after the
    // failed import.
    d().setObject(QString(1000, 'a'), "vtImportOnAFullDisk");
    ASSERT_TRUE(d().synchronize());
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    before.close();
    ASSERT_TRUE(disk.fill(4096));

    d().setObject("1", "SUImportOnAFullDisk");  // removed by a whole import
    // A completed import sets this flag, so it is cleared first; finding it still clear afterwards
    // shows that the failed one did not touch it.
    prefs().setIsDirty(false);
    // The 12000 characters replace a value of 1000, so the new settings need more room than the
    // old ones on a disk that is now full.
    prefs().importPreferencesFromURL(writeJSON({{"vtImportOnAFullDisk", QString(12000, 'b')}}));
    const QStringList titles = prompter->titles();
    EXPECT_TRUE(titles.contains("Import Failed")) << qPrintable(titles.join(", "));
    EXPECT_FALSE(titles.contains("Import Successful"));
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), old);
    // The values in memory must be back as well, including the SU key that the cleanup after a
    // complete import would have removed.
    EXPECT_EQ(d().stringForKey("vtImportOnAFullDisk"), QString(1000, 'a'));
    EXPECT_EQ(d().stringForKey("SUImportOnAFullDisk"), "1");
    EXPECT_FALSE(prefs().isDirty());
    // With the filler gone, saving works again. If the failed import had left its values waiting
    // in memory, this synchronize would write them now.
    ASSERT_TRUE(QFile::remove(QFileInfo(file).absolutePath() + "/.filler"));
    ASSERT_TRUE(d().synchronize());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_FALSE(saved.readAll().contains(QString(12000, 'b').toUtf8()));
}

TEST(PreferencesFile, DocumentNeverSaves) {
    // The refusal has to fill in the domain, code and message, so that the caller has something to
    // show.
    VTError error;
    EXPECT_FALSE(VantryPreferencesDocument::writeToURL(QUrl::fromLocalFile("/tmp/x.vantryprefs"), {}, &error));
    EXPECT_EQ(error.domain, "VantryPreferencesDocument");
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, "Saving .vantryprefs files is not supported");
    EXPECT_FALSE(VantryPreferencesDocument::autosavesInPlace());
}

TEST_F(Fixture, OpenedPreferencesFilesGoToTheImport) {
    AppServices services;
    VTInstallSettingsServices(services);
    // Asserted first, because calling an empty function object would end the test with an
    // exception.
    ASSERT_TRUE(services.isVantryPreferencesFileURL);
    EXPECT_TRUE(services.isVantryPreferencesFileURL(QUrl::fromLocalFile("/x/P.vantryprefs")));
    EXPECT_FALSE(services.isVantryPreferencesFileURL(QUrl::fromLocalFile("/x/P.md")));
    // The document controller's import hands the file over on the main thread.
    VTPreferencesImport::shared()->importPreferencesFromExternalURL(write("[]"));
    EXPECT_EQ(prompter->titles(), QStringList({"Import Failed"}));
    // The shared importer outlives this test, so it is cleared for those that follow.
    VTPreferencesImport::setShared(nullptr);
}
