// Diagnostics: the configuration archive read back with minizip, its summary, the report
// flow's hand-offs, Full Disk Access on Linux, and the debug log window.
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include "app/shell/VTDebugLogViewer.h"
#include "app/shell/tests/PreviewTestSupport.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

using namespace shelltest;

namespace {
using platform::defaults;

// Reads every member into memory, keyed by name. The map sorts its keys, so tests compare member
// names in sorted order, not in the order they were stored.
QMap<QString, QByteArray> readZip(const QString& path) {
    QMap<QString, QByteArray> out;
    unzFile zip = unzOpen64(path.toLocal8Bit().constData());
    // An archive that cannot be opened gives an empty map, which then fails the callers' checks on
    // its members.
    if (!zip) return out;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // The buffer gets the size the archive states for the unpacked member, so one read call
        // can take all of it.
        QByteArray data(qsizetype(info.uncompressed_size), '\0');
        unzOpenCurrentFile(zip);
        unzReadCurrentFile(zip, data.data(), unsigned(data.size()));
        // The current member is closed before moving on, since the handle has one member open for
        // reading at a time.
        unzCloseCurrentFile(zip);
        out.insert(QString::fromUtf8(name), data);
    }
    unzClose(zip);
    return out;
}
}  // namespace

TEST_F(PreviewTest, TheArchiveHoldsThePreferencesTheRulesAndTheSummary) {
    AppServices services;
    const QString home = AppController::rsPathToNativeHomeDirectory();
    // The sample export mixes what must be kept, dropped and rewritten: an ordinary value, a
    // token, a bookmark, a path in the home folder, and a password one level down.
    services.exportedPreferencesJSONData = [home](QString*) {
        QJsonObject nested{{"password", "p"}, {"kept", 1}};
        QJsonObject prefs{{"defaultProcessor", "Discount"}, {"dropboxToken", "s3cret"},
                          {"customStylesBookmark", "data"}, {"lastFolder", home + "/notes"}, {"nested", nested}};
        return std::optional<QByteArray>(QJsonDocument(prefs).toJson());
    };
    AppController& c = makeController(services);
    testsupport::writeFile(platform::supportFolder() + "/VTTessaryRules.dat", "rules-bytes");
    defaults().setBool(true, "codeCanWrap");
    defaults().setBool(false, "fixWidows");
    defaults().setObject(QVariantList{"md", "txt"}, "folderPreviewExtensionsArray");
    defaults().setObject(home + "/bin/proc", "customMarkdownProcessor");

    const QString archive = c.createConfigurationZip();
    ASSERT_FALSE(archive.isEmpty());
    const auto members = readZip(archive);
    // The names are in code point order: "VT" comes before "Va" because capitals sort before small
    // letters, and "c" comes last.
    EXPECT_EQ(members.keys(), (QStringList{"VTTessaryRules.dat", "VantryPreferences.vantryprefs",
                                           "configuration_summary.txt"}));
    EXPECT_EQ(members.value("VTTessaryRules.dat"), "rules-bytes");

    const QString summary = QString::fromUtf8(members.value("configuration_summary.txt"));
    // The title is 28 characters long, and so is its underline.
    EXPECT_TRUE(summary.startsWith("Vantry Configuration Summary\n" + QString(28, '=') + "\n\nVantry Version: "));
    EXPECT_TRUE(summary.contains("(Direct)\nBundle Identifier: com.quenfield.vantry\nOS Version: "));
    EXPECT_FALSE(summary.contains("macOS Version"));
    // The line breaks on both sides make each check match a whole line. Between them the lines
    // cover a true and a false switch, a key without a value, a path shortened to "~" and a list
    // joined with commas.
    for (const char* line : {"\ncodeCanWrap: YES\n", "\nfixWidows: NO\n", "\ncustomPreprocessor: (null)\n",
                             "\ncustomMarkdownProcessor: ~/bin/proc\n", "\nfolderPreviewExtensionsArray: md, txt\n"})
        EXPECT_TRUE(summary.contains(line)) << line;
    EXPECT_TRUE(summary.endsWith("Note: This zip file should be attached to the bug report email."));
    EXPECT_EQ(AppController::configurationSummaryKeys().size(), 85);
    EXPECT_EQ(AppController::issueReportKeys().size(), 65);

    const QJsonObject prefs = QJsonDocument::fromJson(members.value("VantryPreferences.vantryprefs")).object();
    EXPECT_EQ(prefs.value("defaultProcessor").toString(), "Discount");
    // Keys are dropped by what they are called, and the nested password shows that this reaches
    // into inner objects, where the harmless neighbour "kept" has to stay.
    EXPECT_FALSE(prefs.contains("dropboxToken"));
    EXPECT_FALSE(prefs.contains("customStylesBookmark"));
    EXPECT_EQ(prefs.value("lastFolder").toString(), "~/notes");
    EXPECT_FALSE(prefs.value("nested").toObject().contains("password"));
    EXPECT_EQ(prefs.value("nested").toObject().value("kept").toInt(), 1);
    // Nothing staged is left behind.
    EXPECT_TRUE(QDir(platform::privateTempFolder()).entryList({"VantryConfig-*"}, QDir::Dirs).isEmpty());
}

TEST_F(PreviewTest, WithoutRulesTheArchiveHasTwoMembersAndTheDefaultExportLeavesDataOut) {
    AppController& c = makeController();
    // No export service is set here, so the built-in export runs. The value is stored as raw
    // bytes, and it is this type that keeps it out, as the key has neither "Token" nor "Bookmark"
    // in it.
    defaults().setObject(QByteArray("bookmark-bytes"), "someFolderAccess");
    defaults().setObject("Kramdown", "defaultProcessor");
    const auto members = readZip(c.createConfigurationZip());
    EXPECT_EQ(members.size(), 2);
    EXPECT_TRUE(QString::fromUtf8(members.value("configuration_summary.txt")).contains("- VTTessaryRules.dat (tessary rules)"));
    const QJsonObject prefs = QJsonDocument::fromJson(members.value("VantryPreferences.vantryprefs")).object();
    EXPECT_EQ(prefs.value("defaultProcessor").toString(), "Kramdown");
    EXPECT_FALSE(prefs.contains("someFolderAccess"));
}

TEST_F(PreviewTest, ReportingRevealsTheArchiveAndOpensTheForumOrTheMail) {
    AppServices services;
    QStringList revealed;
    QList<QUrl> opened;
    services.workspaceRevealFile = [&](const QString& p) { revealed << p; return true; };
    services.workspaceOpenURL = [&](const QUrl& u) { opened << u; return true; };
    QString chosen;  // cancelled
    // The panel returns the variable as it stands at the time of the call, so the test turns a
    // cancelled panel into an accepted one by setting it.
    services.runSavePanel = [&](const VTSavePanelRequest& r) {
        EXPECT_EQ(r.nameFieldValue, "VantryConfig.zip");
        return chosen;
    };
    AppController& c = makeController(services);
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    c.reportIssue();
    // Cancelling the panel does not end the report: the archive is revealed under its own name
    // instead of a chosen one.
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_TRUE(revealed[0].endsWith("/VantryConfig.zip"));
    // The archive is shown first and the page follows after a delay, so nothing may be open before
    // the clock is moved on by 300 ms.
    EXPECT_TRUE(opened.isEmpty());
    advance(300);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), "https://vantry.app/support/questions/add");

    chosen = docsDir + "/Saved.zip";
    prompter->alertAnswers = {kAlertFirstButtonReturn + 1};
    c.reportIssue();
    // The file revealed is now the copy the user chose, not the original archive.
    EXPECT_EQ(revealed.value(1), chosen);
    EXPECT_TRUE(QFileInfo(chosen).isFile());
    advance(300);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].scheme(), "mailto");
    EXPECT_EQ(opened[1].path(), "support@vantry.app");
    // The body is percent-encoded inside the mail address, so it is fully decoded before its text
    // is searched.
    const QString body = QUrlQuery(opened[1]).queryItemValue("body", QUrl::FullyDecoded);
    EXPECT_TRUE(body.contains("// - VantryPreferences.vantryprefs (preferences export)"));
}

TEST_F(PreviewTest, FullDiskAccessIsAlwaysGrantedOnLinux) {
    AppController& c = makeController();
    EXPECT_TRUE(AppController::hasFullDiskAccess());
    QVariantMap posted;
    const quint64 token = platform::NotificationCenter::defaultCenter().addObserver(
        "VTFullDiskAccessStatusChanged", [&](const platform::Notification& n) { posted = n.userInfo; });
    c.grantPermissions();
    // The observer writes to a local variable, so it is removed before that variable goes out of
    // scope.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(defaults().boolForKey("permissionGranted"));
    // The notice carries the state with it, so a listener need not ask again.
    EXPECT_EQ(posted.value("enabled"), QVariant(true));
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].messageText, "Full Disk Access already granted");
    EXPECT_EQ(prompter->alerts[0].informativeText,
              "Vantry already has Full Disk Access. No further action is needed.");
}

TEST_F(PreviewTest, TheDebugLogKeepsTheLast500Characters) {
    VTDebugLogViewer* viewer = VTDebugLogViewer::sharedLogViewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer, VTDebugLogViewer::sharedLogViewer());
    const QString a(400, 'a'), b(400, 'b');
    viewer->writeLog(a);
    // Each entry is preceded by a line break, even the first. The exact match also requires that
    // nothing has been written to this shared viewer before in the same process.
    EXPECT_EQ(viewer->text(), "\n" + a);
    viewer->writeLog(b);
    // Two entries make 802 characters. The last 500 are the 400 b's, the line break and 99 of the
    // a's, so the cut falls inside an entry, not between entries.
    EXPECT_EQ(viewer->text(), ("\n" + a + "\n" + b).right(500));
    // Logging a null string must neither empty the log nor push it past its limit.
    viewer->writeLog(QString());
    EXPECT_EQ(viewer->text().size(), 500);
    viewer->copyLog();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), viewer->text());
}

TEST_F(PreviewTest, OpenDebugLogOpensTheLogFileOnlyWhenThereIsOne) {
    // The capture is installed before the call whose message it has to record.
    auto log = LogCapture::install();
    AppServices services;
    QStringList opened;
    services.workspaceOpenFile = [&](const QString& p) { opened << p; return true; };
    AppController& c = makeController(services);
    // The path is set but no file is there, which must lead to a log message and not to an attempt
    // to open it.
    c.setCurrentLogFilePath(docsDir + "/missing.log");
    c.openDebugLog();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(log->contains("No log file found"));
    c.setCurrentLogFilePath(file("Vantry.log", "line\n"));
    c.openDebugLog();
    EXPECT_EQ(opened, QStringList{docsDir + "/Vantry.log"});
}
