// Scripting over a private session bus, end to end: the application and window objects, the
// export command and its checks, export profiles, document properties and styles, and the page
// commands against a headless page with a stub window.Vantry.
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <atomic>

#include "app/shell/ExportAppleScriptHandler.h"
#include "app/shell/VTAppleScriptAutomation.h"
#include "app/shell/tests/ScriptingTestSupport.h"
#include "app/styles/VTStyleManager.h"
#include "tests/support/SmallDisk.h"
#include "platform/core/UserDefaults.h"

using namespace shelltest;

namespace {

// The root object answers application calls under kApp and is also the prefix of window paths,
// such as kRoot + "/window/99". A window's own path goes with kWindow.
const QString kApp = "com.quenfield.vantry.Application";
const QString kWindow = "com.quenfield.vantry.Window";
const QString kRoot = "/com/quenfield/vantry";

// Completes the short names used for the application's own errors, so "Failed" becomes the full
// name ending in Error.Failed. Errors that D-Bus itself defines, such as UnknownObject, are
// written out in full where they are expected.
QString errorName(const char* name) { return QString("com.quenfield.vantry.Error.") + name; }

// Adds nothing to ScriptingTest; it only gives the tests below a suite name of their own.
class Scripting : public ScriptingTest {};

// The checks are met one after another: no document, then no target, then a target folder that is
// missing, then an export that succeeds, and last a table of calls that must leave that single
// export the only one.
TEST_F(Scripting, ExportChecksTargetAndDocumentBeforeItRuns) {
    ASSERT_TRUE(startScripting());
    const QVariant htmlTarget = BusClient::direct(docsDir + "/a.html");
    // The target is good but no window is open yet, so the error is about the document.
    BusReply r = client->app("export", htmlTarget, {{"Type", "html"}});
    EXPECT_EQ(r.errorName, errorName("NotFound"));
    EXPECT_EQ(r.errorText, "No document found to export");

    ASSERT_FALSE(openWindow("a.md").isEmpty());
    r = client->app("export", BusClient::none(), {{"Type", "html"}});
    EXPECT_EQ(r.errorName, errorName("MissingParameter"));
    EXPECT_EQ(r.errorText, "Export path is required (use to \"path\")");

    // The scratch folder exists, the "missing" folder inside it does not. The error must name that
    // folder, and the export must not create it to get its way.
    const QString outside = testsupport::scratchDir("elsewhere") + "/missing";
    r = client->app("export", BusClient::none(), {{"Type", "html"}, {"To", outside + "/a.html"}});
    EXPECT_EQ(r.errorName, errorName("Failed"));
    EXPECT_EQ(r.errorText, QString("Error: Export directory '%1' does not exist.").arg(outside));
    EXPECT_FALSE(QFileInfo::exists(outside));

    const QString file = docsDir + "/out/sub/a.pdf";
    // The target comes as a file URL here, and the recorded export must hold the plain path. The
    // type is written in lower case with a space and must arrive as kContinuousPDF.
    r = client->app("export", BusClient::direct("file://" + file), {{"Type", "continuous pdf"}});
    ASSERT_TRUE(r.answered);
    EXPECT_FALSE(r.isError) << r.errorText.toStdString();
    EXPECT_TRUE(r.arguments.isEmpty());  // success returns nothing
    ASSERT_EQ(services->exports.size(), 1u);
    EXPECT_EQ(services->exports[0].target, file);
    EXPECT_EQ(services->exports[0].type, ExportTypes::kContinuousPDF);
    EXPECT_TRUE(QFileInfo::exists(file));

    // Bad input, each refused before anything is written.
    struct Bad {
        // What is sent with the command; the direct parameter is left out in each row, so a target
        // can only come from "To".
        QVariantMap arguments;
        // Short error name, completed by errorName in the loop.
        const char* error;
    };
    // The link must exist before the table is run: its own name differs from a.md, and only
    // following it shows that writing there would overwrite the open document.
    ASSERT_TRUE(QFile::link(docsDir + "/a.md", docsDir + "/a-alias.md"));
    // Each row is meant to stop at one check. Plain "pdf" is refused although "continuous pdf" is
    // accepted above, a target must be text and an absolute path, and Properties must be a record.
    // The closed.md row also has an odd target folder, yet answers NotFound, so the document is
    // looked up before the folder is checked. The folder "out" in the path with steps up was
    // filled by the PDF export before.
    const Bad bad[] = {
        {{{"Type", "pdf"}, {"To", docsDir + "/b.pdf"}}, "BadParameter"},
        {{{"Type", "html"}, {"To", 7}}, "BadParameter"},
        {{{"Type", "html"}, {"To", "b.html"}}, "BadParameter"},
        {{{"Type", "html"}, {"To", docsDir + "/b.html"}, {"Properties", "margins"}}, "BadParameter"},
        {{{"Type", "html"}, {"To", "/nowhere/b.html"}, {"Document", docsDir + "/closed.md"}}, "NotFound"},
        // The document's own file, by its name, through a link or with steps up.
        {{{"Type", "html"}, {"To", docsDir + "/a.md"}}, "Failed"},
        {{{"Type", "html"}, {"To", docsDir + "/a-alias.md"}}, "Failed"},
        {{{"Type", "markdown"}, {"To", docsDir + "/out/../a.md"}}, "Failed"},
        {{}, "MissingParameter"},
    };
    for (const Bad& b : bad) {
        r = client->app("export", BusClient::none(), b.arguments);
        EXPECT_EQ(r.errorName, errorName(b.error)) << r.errorText.toStdString();
    }
    // Still the one PDF export from above, so none of the rows got as far as the export service.
    EXPECT_EQ(services->exports.size(), 1u);
    // The text openWindow gave the file is unchanged after the three attempts to export over it.
    EXPECT_EQ(testsupport::readFile(docsDir + "/a.md"), "# Title\n");
}

// A paginated PDF is held by the test services until the test calls its completion, which lets the
// test look at the state in the middle of an export. The same hold is used at the end for a caller
// that goes away.
TEST_F(Scripting, WindowExportUsesItsDocumentAndPropertiesLastOneExport) {
    ASSERT_TRUE(startScripting());
    const QString first = openWindow("first.md");
    const QString second = openWindow("second.md");
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(client->windows().size(), 2);

    // Paginated PDF waits for the export's completion: a delayed reply.
    QDBusPendingCallWatcher watcher(client->bus().asyncCall(
        client->runMessage(first, kWindow, "export", BusClient::direct(docsDir + "/first.pdf"),
                           {{"Type", "Paginated PDF"}, {"Properties", QVariantMap{{"margins", "1in"}}}}),
        30000));
    // The entry is the completion callback of the export, so once it is there the export has begun
    // and cannot end until the test calls it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !services->heldPDFs.empty(); }));
    // Gives a reply sent too early the time to arrive; without this pause the next check could
    // pass just because the reply was still on its way.
    testsupport::spin(std::chrono::milliseconds(50));
    EXPECT_FALSE(watcher.isFinished());
    EXPECT_TRUE(VTIsScriptedExportRunning());
    // Margins reach the export in points: one inch is 72. A single value counts for the top margin
    // too.
    EXPECT_DOUBLE_EQ(services->exports.back().overrides.value("topPrintMargin").toDouble(), 72);
    // Finishes the held PDF. The callback stays in the list afterwards, which is why the later
    // wait expects two entries and not one.
    services->heldPDFs.back()();
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.isFinished(); }));
    EXPECT_FALSE(watcher.isError()) << watcher.error().message().toStdString();
    EXPECT_FALSE(VTIsScriptedExportRunning());
    EXPECT_TRUE(services->settings.isEmpty());  // the margins were for that export only

    // A style the document does not know fails the export before anything is written.
    const size_t before = services->exports.size();
    // The call goes to the second window while the failure must leave the count of exports as it
    // was, so the style has to be looked up before the export starts.
    BusReply r = client->window(second, "export", BusClient::direct(docsDir + "/second.md.out"),
                                {{"Type", "markdown"}, {"Properties", QVariantMap{{"style", "Nope"}}}});
    EXPECT_EQ(r.errorName, errorName("Failed"));
    EXPECT_EQ(r.errorText, "Error: Unknown preview style 'Nope'");
    EXPECT_EQ(services->exports.size(), before);
    // A known one is applied first; a record with only a style exports with no overrides.
    r = client->window(second, "export", BusClient::direct(docsDir + "/second.html"),
                       {{"Type", "html"}, {"Properties", QVariantMap{{"style", "Ink"}}}, {"Profile", "Print"}});
    EXPECT_FALSE(r.isError) << r.errorText.toStdString();
    ASSERT_EQ(services->exports.size(), before + 1);
    // The style was the only key of the record and is applied to the document, so nothing of it
    // may be left among the overrides. The profile travels beside them as a value of its own.
    EXPECT_TRUE(services->exports.back().overrides.isEmpty());
    EXPECT_EQ(services->exports.back().profile, "Print");

    // A caller that leaves before its delayed reply leaves nothing behind.
    {
        // A second connection that lives only for this block. It is gone when the block ends,
        // while its export is still held.
        BusClient leaving(bus->address());
        leaving.bus().asyncCall(client->runMessage(first, kWindow, "export", BusClient::direct(docsDir + "/x.pdf"),
                                                   {{"Type", "paginated pdf"}}));
        // Leaving must wait until the export has really begun; otherwise the connection could
        // close before its call was taken up, and the case would not be tried.
        ASSERT_TRUE(testsupport::waitUntil([&] { return services->heldPDFs.size() == 2; }));
    }
    // Completes the export with nobody left to receive the reply. The pause after it lets the end
    // of the export be handled before the flag is read.
    services->heldPDFs.back()();
    testsupport::spin(std::chrono::milliseconds(100));
    EXPECT_FALSE(VTIsScriptedExportRunning());
    // The service still answers another caller after the lost reply.
    EXPECT_FALSE(client->app("get available formats").isError);
}

// Properties shape an export or a profile: a key that is no export setting (a processor's
// command line, the switch of the scripting itself) is refused before anything is written.
TEST_F(Scripting, PropertiesReachOnlyExportSettings) {
    // Each refused call must leave four places as they were: finished exports, held PDFs, current
    // settings and stored profiles. A last call with ordinary settings shows that the check does
    // not refuse everything.
    ASSERT_TRUE(startScripting());
    ASSERT_FALSE(openWindow("a.md").isEmpty());
    // The "update profile" row aims at this profile, so it has to exist; otherwise the call could
    // end in NotFound before its properties were looked at.
    services->stored["Default"] = {{"printPageSize", "A4"}};
    // QVariantMap keeps its keys sorted, not in the order written here. A walk through it meets
    // customMarkdownProcessor before customProcessorArguments and useCustomMarkdownProcessor, so
    // that is the key the error names in the rows using this record.
    const QVariantMap program{{"useCustomMarkdownProcessor", true},
                              {"customMarkdownProcessor", "/bin/sh"},
                              {"customProcessorArguments", "-c 'touch /tmp/owned'"}};
    // The rows cover both commands that store a profile and three kinds of export. One mixes a
    // good key, margins, with a refused one, which must refuse the whole call. Another sends its
    // record as "WithProperties", which has to pass the same check as "Properties".
    const struct {
        const char* command;
        QVariant direct;
        QVariantMap arguments;
        // The refused key, which the error text must quote.
        const char* key;
    } cases[] = {
        {"export", BusClient::direct(docsDir + "/a.html"), {{"Type", "html"}, {"Properties", program}},
         "customMarkdownProcessor"},
        {"export", BusClient::direct(docsDir + "/a.pdf"),
         {{"Type", "paginated pdf"}, {"Properties", QVariantMap{{"margins", "1in"}, {"allowURLScriptCommands", true}}}},
         "allowURLScriptCommands"},
        {"export", BusClient::direct(docsDir + "/a.doc"),
         {{"Type", "doc"}, {"WithProperties", QVariantMap{{"envVars", QVariantMap{{"PATH", "/tmp"}}}}}}, "envVars"},
        {"create profile", BusClient::direct("Run"), {{"Properties", program}}, "customMarkdownProcessor"},
        {"update profile", BusClient::direct("Default"), {{"Properties", QVariantMap{{"customPreprocessor", "/bin/sh"}}}},
         "customPreprocessor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const BusReply r = client->app(c.command, c.direct, c.arguments);
        EXPECT_EQ(r.errorName, errorName("BadParameter")) << r.errorText.toStdString();
        // The key stands between curly quotation marks, written as escapes here; straight ones
        // would not match.
        EXPECT_EQ(r.errorText, QString("\u201c%1\u201d is no export setting").arg(c.key));
    }
    EXPECT_TRUE(services->exports.empty());
    // A paginated PDF waits in this list until it is completed, so the list is checked beside the
    // exports to be sure that none was started.
    EXPECT_TRUE(services->heldPDFs.empty());
    EXPECT_TRUE(services->settings.isEmpty());
    // Only "Default" is there, so the refused "create profile" left no "Run" behind, not even an
    // empty one.
    EXPECT_EQ(services->stored.size(), 1u);
    EXPECT_EQ(services->stored["Default"], (QVariantMap{{"printPageSize", "A4"}}));

    // Export settings still go through.
    const BusReply r = client->app("export", BusClient::direct(docsDir + "/b.html"),
                                   {{"Type", "html"}, {"Properties", QVariantMap{{"margins", "1in"}, {"embedImagesInExport", true}}}});
    EXPECT_FALSE(r.isError) << r.errorText.toStdString();
    ASSERT_EQ(services->exports.size(), 1u);
    EXPECT_EQ(services->exports[0].overrides.value("embedImagesInExport"), QVariant(true));
}

// The steps build on each other: "Print" is created, then changed, then read back and made the
// current profile. The failed calls in between must add no profile, which the list of names shows
// further down.
TEST_F(Scripting, ProfilesAreCreatedUpdatedAndRead) {
    ASSERT_TRUE(startScripting());
    services->stored["Default"] = {{"printPageSize", "A4"}};
    // The page size differs from that in "Default" so that the test can tell where a new profile
    // takes its values from: "Letter" in the new one means the current settings, "A4" would mean
    // the default profile.
    services->settings = {{"printPageSize", "Letter"}};

    BusReply r = client->app("create profile", BusClient::direct("Print"),
                             {{"Properties", QVariantMap{{"margins", "2cm 1cm"}}}});
    EXPECT_FALSE(r.isError) << r.errorText.toStdString();
    // The first of two margin values is the top one, and centimetres become points: 2 / 2.54 * 72
    // is about 56.6929.
    EXPECT_NEAR(services->stored["Print"].value("topPrintMargin").toDouble(), 56.6929133858, 1e-6);
    EXPECT_EQ(services->stored["Print"].value("printPageSize"), QVariant("Letter"));
    // Differs from "Print" only in case and still counts as taken. The empty record is sent on
    // purpose: leaving Properties out is a different error, as the next call shows.
    r = client->app("create profile", BusClient::direct("print"), {{"Properties", QVariantMap{}}});
    EXPECT_EQ(r.errorName, errorName("Failed"));
    EXPECT_EQ(r.errorText, "Profile 'print' already exists");
    r = client->app("create profile", BusClient::direct("Other"));
    EXPECT_EQ(r.errorName, errorName("MissingParameter"));

    // The record's short key becomes the setting defaultPrintFontSize, and "12pt" is stored as the
    // number 12.
    r = client->app("update profile", BusClient::direct("Print"), {{"Properties", QVariantMap{{"fontSize", "12pt"}}}});
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(services->stored["Print"].value("defaultPrintFontSize").toLongLong(), 12);
    // An update merges into the profile: the margin set at its creation is still there although
    // this record did not mention it.
    EXPECT_TRUE(services->stored["Print"].contains("topPrintMargin"));
    r = client->app("update profile", BusClient::direct("Nope"), {{"Properties", QVariantMap{}}});
    EXPECT_EQ(r.errorName, errorName("NotFound"));
    EXPECT_EQ(r.errorText, "Profile 'Nope' not found");

    r = client->app("get profile", BusClient::direct("Print"));
    EXPECT_EQ(r.value().toMap().value("defaultPrintFontSize").toLongLong(), 12);
    r = client->app("get profile", BusClient::direct("Nope"));
    EXPECT_EQ(r.errorName, errorName("NotFound"));

    EXPECT_FALSE(client->set(kRoot, kApp, "exportProfile", "Print").isError);
    EXPECT_EQ(client->get(kRoot, kApp, "exportProfile").value(), QVariant("Print"));
    // The refused "print", "Other" and "Nope" are not in the list.
    EXPECT_EQ(client->get(kRoot, kApp, "profiles").value().toStringList(), (QStringList{"Default", "Print"}));
    const QVariantMap info = client->app("get profile info", BusClient::direct("Print")).value().toMap();
    EXPECT_EQ(info.value("isCurrent"), QVariant(true));
    // A single preference is answered as text, with up to 15 significant digits. The stored margin
    // is formatted the same way here, giving 56.6929133858268, since a plain comparison with the
    // number would not match.
    EXPECT_EQ(client->app("get profile preference", BusClient::direct("topPrintMargin"), {{"Profile", "Print"}}).value(),
              QVariant(QString::number(services->stored["Print"].value("topPrintMargin").toDouble(), 'g', 15)));
    // The record form uses four-letter keys in place of the setting names: the profile's name is
    // under "pnam", and its settings are nested under "pref", where the page size is "prin".
    const QVariantMap record = client->app("profile record", BusClient::direct("Default")).value().toMap();
    EXPECT_EQ(record.value("pnam"), QVariant("Default"));
    EXPECT_EQ(record.value("pref").toMap().value("prin"), QVariant("A4"));
}

// Each property is set to a good value and then to bad ones, and read again after a bad one to see
// that the good value stayed.
TEST_F(Scripting, DocumentPropertiesAcceptOnlyKnownProcessors) {
    ASSERT_TRUE(startScripting());
    const QString window = openWindow("doc.md", "Some words here.\n");
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(client->get(window, kWindow, "appleScriptProcessor").value(), QVariant("MultiMarkdown"));
    // The preprocessor is a switch told as text, so "false" and not a boolean is expected.
    EXPECT_EQ(client->get(window, kWindow, "appleScriptPreprocessor").value(), QVariant("false"));
    EXPECT_EQ(client->get(window, kWindow, "appleScriptSourceText").value(), QVariant("Some words here.\n"));

    // A short name is accepted, but reading gives back the full display name.
    EXPECT_FALSE(client->set(window, kWindow, "appleScriptProcessor", "cm").isError);
    EXPECT_EQ(client->get(window, kWindow, "appleScriptProcessor").value(), QVariant("CommonMark (GFM)"));
    // A command line is no known processor and must not replace the value set just before.
    BusReply r = client->set(window, kWindow, "appleScriptProcessor", "/bin/sh -c x");
    EXPECT_EQ(r.errorName, errorName("BadParameter"));
    EXPECT_EQ(client->get(window, kWindow, "appleScriptProcessor").value(), QVariant("CommonMark (GFM)"));
    EXPECT_EQ(client->set(window, kWindow, "appleScriptProcessor", 3).errorName, errorName("BadParameter"));

    // "YES" is taken as a spelling of true and reads back in the one form used for answers.
    EXPECT_FALSE(client->set(window, kWindow, "appleScriptPreprocessor", "YES").isError);
    EXPECT_EQ(client->get(window, kWindow, "appleScriptPreprocessor").value(), QVariant("true"));
    EXPECT_EQ(client->set(window, kWindow, "appleScriptPreprocessor", "m4 -P").errorName, errorName("BadParameter"));
    EXPECT_EQ(client->get(window, kWindow, "appleScriptPreprocessor").value(), QVariant("true"));
    // One refresh for "cm" and one for "YES". The three refused values caused none, so a bad value
    // does not make the preview run again.
    EXPECT_EQ(scriptingDocuments->refreshes.size(), 2);

    EXPECT_FALSE(client->set(window, kWindow, "criticMarkupMode", true).isError);
    EXPECT_EQ(client->get(window, kWindow, "criticMarkupMode").value(), QVariant(true));
    // The mode is set through a window but lands in the user's settings, not only in that window's
    // document.
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey("shouldLoadCritic"));
    // The source text can be read but not set. The refusal carries the standard D-Bus name for
    // this, so errorName is not used.
    EXPECT_EQ(client->set(window, kWindow, "appleScriptSourceText", "x").errorName,
              "org.freedesktop.DBus.Error.PropertyReadOnly");
}

// A file shown as "Not a Markdown File - Preview only, cannot export" is not exported over the
// bus either: the call ends in an error and writes nothing.
TEST_F(Scripting, AFileShownOnlyAsAPreviewIsNotExported) {
    ASSERT_TRUE(startScripting());
    // The test documents report a file named here as one that is only shown, which puts the export
    // below on the path for such files.
    scriptingDocuments->previewOnly << "data.xyz";
    const QString window = openWindow("data.xyz", "some bytes");
    ASSERT_FALSE(window.isEmpty());
    const QString file = docsDir + "/data.html";
    const BusReply r = client->app("export", BusClient::direct(file), {{"Type", "html"}});
    // The kind of error is CommandFailed, not the Failed that a bad target gets; a script can tell
    // the two apart.
    EXPECT_EQ(r.errorName, errorName("CommandFailed"));
    EXPECT_TRUE(r.errorText.startsWith("Not a Markdown File - Preview only, cannot export")) << r.errorText.toStdString();
    EXPECT_TRUE(services->exports.empty());
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(Scripting, StylesByNameResourceOrIdentifier) {
    // Names are tried in three places: on a window, as the application's default, and as a default
    // that cannot be written to disk. A failed lookup must keep the earlier style in the first
    // two, while the failed save still changes the style for the run.
    ASSERT_TRUE(startScripting());
    const QString window = openWindow("styled.md");
    EXPECT_EQ(client->get(window, kWindow, "style").value(), QVariant(""));  // no style (9999)
    // Lower case and no space still finds "Good Neighbor"; the property reads back the display
    // name.
    EXPECT_FALSE(client->set(window, kWindow, "style", "goodneighbor").isError);
    VTStyleManager& styles = VTStyleManager::sharedManager();
    // The position is searched for instead of written as a number, since it depends on the list of
    // styles. It stays -1 when the style is absent, and the assertion after the loop stops the
    // test there.
    qint64 goodNeighbor = -1;
    for (qint64 i = 0; i < styles.count(); ++i)
        if (styles.entryAtIndex(i).name() == u"Good Neighbor") goodNeighbor = i;
    ASSERT_GE(goodNeighbor, 0);
    // The document keeps the style as its index in the style manager, not as its name.
    EXPECT_EQ(scriptingDocuments->styleTags[documentAt(0)], goodNeighbor);
    EXPECT_EQ(client->get(window, kWindow, "style").value(), QVariant("Good Neighbor"));

    EXPECT_FALSE(client->set(kRoot, kApp, "defaultStyle", "Ink").isError);
    EXPECT_EQ(client->get(kRoot, kApp, "defaultStyle").value(), QVariant("Ink"));
    // A name that matches no style changes nothing, and the script hears so.
    BusReply r = client->set(window, kWindow, "style", "No Such Style");
    EXPECT_EQ(r.errorName, errorName("NotFound"));
    EXPECT_EQ(r.errorText, "no style is named 'No Such Style'");
    EXPECT_EQ(client->get(window, kWindow, "style").value(), QVariant("Good Neighbor"));
    EXPECT_EQ(client->set(kRoot, kApp, "defaultStyle", "No Such Style").errorName, errorName("NotFound"));
    // An empty name does not mean "no style" here; it is refused like an unknown one and the
    // default stays.
    EXPECT_EQ(client->set(kRoot, kApp, "defaultStyle", "").errorName, errorName("NotFound"));
    EXPECT_EQ(client->get(kRoot, kApp, "defaultStyle").value(), QVariant("Ink"));
    {
        // A default that cannot be saved holds for the run, and the script hears it failed.
        ASSERT_TRUE(platform::UserDefaults::standardUserDefaults().synchronize());
        // The settings were written out just before, so nothing older is waiting to be saved. Once
        // the disk under the settings folder is read-only, the save that fails is the one for the
        // new default.
        testsupport::SmallDisk disk(QFileInfo(platform::UserDefaults::standardFilePath()).absolutePath(), 256 * 1024);
        ASSERT_TRUE(disk.ok()) << disk.failure().toStdString();
        ASSERT_TRUE(disk.makeReadOnly());
        r = client->set(kRoot, kApp, "defaultStyle", "Good Neighbor");
        EXPECT_EQ(r.errorName, errorName("Failed"));
        EXPECT_EQ(r.errorText, "the default style is set for this run, but the settings could not be saved");
    }
    // Asking for the third entry with value() gives an empty text when the list is shorter, so the
    // check fails instead of reading past the end.
    EXPECT_EQ(client->get(kRoot, kApp, "availableProcessors").value().toStringList().value(2), "CommonMark (GFM)");
    EXPECT_TRUE(client->get(kRoot, kApp, "previewStyleNames").value().toStringList().contains("Ink"));
}

// Two sources are at work: headings and scrolling come from the page loaded here, while the word
// count comes from the text of the opened file. The stub page records the calls made to it in
// __calls, which is compared as a whole near the end, so the order of the commands in this test
// matters.
TEST_F(Scripting, PageCommandsReachTheStubPage) {
    ASSERT_TRUE(startScripting());
    ASSERT_TRUE(scriptingDocuments->loadPage(
        // A heading a save changed carries the change marker (a zero-width space): not in its title.
        "<h3 id='early'>Early</h3><h2 id='a'>A   <ins class='diff-marker' data-counter='1'>\u200b</ins>one</h2>"
        "<h3 id='b'>B</h3><h4>Deep</h4>"
        "<h2 id='c'>It's here</h2><h3></h3>"));
    QString words;
    for (int i = 0; i < 1000; ++i) words += "word ";
    const QString window = openWindow("page.md", words.toUtf8());

    // Levels may come as numbers or as numeric text. The "x" is neither and is passed over instead
    // of failing the call, so levels 2 and 3 are listed.
    BusReply r = client->window(window, "headings", BusClient::none(), {{"Levels", QVariantList{2, "3", "x"}}});
    ASSERT_FALSE(r.isError) << r.errorText.toStdString();
    ASSERT_FALSE(r.arguments.isEmpty());
    // The list must travel as an array of string-keyed records. The type on the bus is checked
    // here because value() has already turned it into Qt's own types.
    EXPECT_EQ(r.arguments.first().value<QDBusVariant>().variant().value<QDBusArgument>().currentSignature(), "aa{sv}");
    const QVariantList top = r.value().toList();
    // "Early" stands at the top although it is level 3, since no level 2 heading comes before it.
    // The other two are the level 2 headings; "B" is nested under "A one", and the level 4 "Deep"
    // was not asked for.
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0].toMap().value("title"), QVariant("Early"));
    const QVariantMap a = top[1].toMap();
    // The marker is dropped and the run of spaces before it becomes a single one.
    EXPECT_EQ(a.value("title"), QVariant("A one"));
    EXPECT_EQ(a.value("level"), QVariant(2));
    const QVariantList children = a.value("children").toList();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0].toMap().value("id"), QVariant("b"));
    // The stub's own list of headers is empty, so the headings answered above were not taken from
    // it.
    EXPECT_EQ(scriptingDocuments->pageValue("Vantry.document.headers.length").toInt(), 0);
    EXPECT_EQ(client->get(window, kWindow, "appleScriptHeadings").value().toList().size(), 3);  // levels 2-4 nest

    // The title holds an apostrophe and a line break where the page has a space. It must reach the
    // page script intact and match with white space evened out; the offset above zero proves that
    // the page moved.
    EXPECT_FALSE(client->window(window, "scroll to heading", BusClient::none(), {{"Title", "It's\nhere"}}).isError);
    EXPECT_GT(scriptingDocuments->pageValue("window.pageYOffset").toDouble(), 0);
    r = client->window(window, "scroll to heading", BusClient::none(), {{"ID", "missing"}});
    EXPECT_EQ(r.errorName, errorName("CommandFailed"));
    EXPECT_EQ(r.errorText, "Heading not found in preview");
    // With neither a title nor an ID there is nothing to look for, which is a wrong call and not a
    // heading that was not found.
    EXPECT_EQ(client->window(window, "scroll to heading").errorName, errorName("BadParameter"));
    EXPECT_EQ(client->window(window, "scroll to position").errorName, errorName("BadParameter"));
    EXPECT_FALSE(client->window(window, "scroll to position", BusClient::none(), {{"Line", 1}}).isError);
    EXPECT_EQ(scriptingDocuments->pageValue("window.pageYOffset").toDouble(), 0);

    EXPECT_FALSE(client->window(window, "autoscroll", BusClient::none(), {{"WPM", 300}}).isError);
    EXPECT_EQ(client->get(window, kWindow, "isAutoscrolling").value(), QVariant(true));
    // A record is no speed. The refused call must not reach the page either, or the recorded calls
    // below would show it.
    EXPECT_EQ(client->window(window, "autoscroll", BusClient::none(), {{"WPM", QVariantMap{}}}).errorName,
              errorName("BadParameter"));
    // The command is a toggle: the first call turns full screen on and the second turns it off,
    // seen below as true and then false.
    EXPECT_FALSE(client->window(window, "full screen").isError);
    EXPECT_FALSE(client->window(window, "full screen").isError);
    EXPECT_FALSE(client->window(window, "speed read").isError);
    EXPECT_EQ(client->get(window, kWindow, "isSpeedReading").value(), QVariant(true));
    EXPECT_EQ(scriptingDocuments->pageValue("__calls.join(',')").toString(),
              "setWPM:300,start,fullScreen:true,fullScreen:false,toggle");

    const QString link = client->window(window, "vantry link").value().toString();
    // No heading in the loaded page has this ID; the stub reports it as the current one, so the
    // link is built from what the page says is being read.
    EXPECT_TRUE(link.contains("current-one")) << link.toStdString();
    EXPECT_EQ(client->get(window, kWindow, "appleScriptCurrentHeadingID").value(), QVariant("current-one"));

    const QVariantMap stats = client->window(window, "get_statistics").value().toMap();
    EXPECT_EQ(stats.value("word_count").toLongLong(), 1000);
    // 1000 words in 4 minutes is 250 a minute. The 300 given to autoscroll earlier does not enter
    // into it, as that would make about 3.3.
    EXPECT_DOUBLE_EQ(stats.value("reading_time_minutes").toDouble(), 4.0);
}

// Covers what the other tests do not: objects that come and go with their windows, calls that are
// malformed, and the "convert to" command with its rules on where the output may be written.
TEST_F(Scripting, ObjectsCommandsAndConversions) {
    ASSERT_TRUE(startScripting());
    const QString first = openWindow("one.md");
    const QString second = openWindow("two.md");
    QStringList windows = client->windows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_TRUE(windows.contains(first) && windows.contains(second));

    // No object is at this path, so the error is the one D-Bus defines and not one of the
    // application's.
    EXPECT_EQ(client->window(kRoot + "/window/99", "refresh preview").errorName,
              "org.freedesktop.DBus.Error.UnknownObject");
    EXPECT_EQ(client->app("no such command").errorName, errorName("BadParameter"));
    // Built by hand to carry a single string in place of the usual arguments. It must be answered
    // with the application's own error even though "open" is a real command.
    QDBusMessage wrong = QDBusMessage::createMethodCall("com.quenfield.vantry", kRoot, kApp, "Run");
    wrong << QString("open");
    EXPECT_EQ(client->send(wrong).errorName, errorName("BadParameter"));
    EXPECT_EQ(client->app("open markdown", BusClient::direct("relative.md")).errorName, errorName("BadParameter"));

    // "convert to": text through a private temporary file that is removed again.
    const QString output = docsDir + "/converted.html";
    BusReply r = client->app("convert to", BusClient::direct("# Hello\n"), {{"Format", "HTML"}, {"OutputPath", output}});
    EXPECT_EQ(r.value(), QVariant(output));
    EXPECT_EQ(services->exports.back().type, ExportTypes::kHTML);
    const QDir temp(ExportAppleScriptHandler::temporaryFolderPath());
    // The text was put into a temp_*.md file for the conversion, and none may remain once the
    // answer is there.
    EXPECT_TRUE(temp.entryList({"temp_*.md"}, QDir::Files).isEmpty());
    // The folder that holds such files must not be readable by the group or by others, as the text
    // passed in may be private.
    EXPECT_FALSE(bool(QFileInfo(temp.path()).permissions() & (QFile::ReadGroup | QFile::ReadOther)));
    // Every failed conversion is a bus error with its reason, as a failed "export" is.
    r = client->app("convert to", BusClient::direct("x"), {{"Format", "pdf"}});
    EXPECT_EQ(r.errorName, errorName("Failed"));
    EXPECT_TRUE(r.errorText.startsWith("Error: Invalid format 'pdf'. Supported formats: markdown, html"))
        << r.errorText.toStdString();
    // A file converted beside itself: the input is never written over.
    r = client->app("convert to", BusClient::direct("file://" + docsDir + "/one.md"), {{"Format", "markdown"}});
    // Without an OutputPath the result goes beside the input with the format's extension, as
    // one.opml does below. For Markdown that is one.md itself, so the conversion has to fail.
    EXPECT_EQ(r.errorName, errorName("Failed"));
    EXPECT_TRUE(r.errorText.startsWith("Error: Export failed")) << r.errorText.toStdString();
    EXPECT_EQ(testsupport::readFile(docsDir + "/one.md"), "# Title\n");
    ASSERT_TRUE(QFile::link(docsDir + "/one.md", docsDir + "/one-alias.html"));
    // Two other ways to name the input: a link whose name ends in .html, and a path that goes into
    // a folder and back out.
    for (const QString& over : {docsDir + "/one-alias.html", docsDir + "/sub/../one.md"}) {
        // The path with the step up resolves only if "sub" exists. Making it again in the second
        // pass does no harm, as mkpath succeeds for a folder that is already there.
        QDir().mkpath(docsDir + "/sub");
        r = client->app("convert to", BusClient::direct("file://" + docsDir + "/one.md"),
                        {{"Format", "html"}, {"OutputPath", over}});
        EXPECT_EQ(r.errorName, errorName("Failed")) << over.toStdString();
        EXPECT_EQ(testsupport::readFile(docsDir + "/one.md"), "# Title\n");
    }
    r = client->app("convert to", BusClient::direct("file://" + docsDir + "/missing.md"), {{"Format", "html"}});
    EXPECT_EQ(r.errorName, errorName("Failed"));
    EXPECT_EQ(r.errorText, "Error: Input file does not exist");
    r = client->app("convert to", BusClient::direct("file://" + docsDir + "/one.md"), {{"Format", "opml"}});
    EXPECT_EQ(r.value(), QVariant(docsDir + "/one.opml"));
    // Every format listed converts: DOC through its own writer.
    const size_t before = services->exports.size();
    r = client->app("convert to", BusClient::direct("file://" + docsDir + "/one.md"), {{"Format", "doc"}});
    EXPECT_EQ(r.value(), QVariant(docsDir + "/one.doc")) << r.errorText.toStdString();
    ASSERT_EQ(services->exports.size(), before + 1);
    // DOC is marked by a flag on the recorded export, which tells its writer apart from the
    // others.
    EXPECT_TRUE(services->exports.back().doc);
    // A file named with a colon, quotes, "#" or a leading dash converts as it is named.
    for (const QString name : {"a:b.md", "--q \"x\" #2.md"}) {
        // The odd characters are ones that a URL or a command line could take for syntax: a colon,
        // quotes, "#", a space and leading dashes. The name must be used literally for the input
        // to be found.
        testsupport::writeFile(docsDir + "/" + name, "# Named\n");
        r = client->app("convert to", BusClient::direct("file://" + docsDir + "/" + name),
                        {{"Format", "html"}, {"OutputPath", docsDir + "/named.html"}});
        EXPECT_EQ(r.value(), QVariant(docsDir + "/named.html")) << name.toStdString() << r.errorText.toStdString();
    }

    EXPECT_FALSE(client->window(second, "close").isError);
    // Handles deletions that were put off until the event loop runs, so the closed window is gone
    // before the list is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(client->windows(), QStringList{first});
}

// A command that could not do what it was sent to do answers with why: print and save do
// nothing here, and an open hears of every file it could not show.
TEST_F(Scripting, CommandsThatCouldNotDoTheirJobAnswerWhy) {
    DefaultsSnapshot settings;
    ASSERT_TRUE(startScripting());
    platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
    controller->launch();  // opens are taken once launched
    advance(0);
    const QString window = openWindow("one.md");
    // Both are refused at the application and at a window alike, so a script does not take silence
    // for a printed or saved document.
    for (const char* command : {"print", "save"}) {
        SCOPED_TRACE(command);
        BusReply r = client->app(command);
        EXPECT_EQ(r.errorName, errorName("Failed"));
        EXPECT_TRUE(r.errorText.startsWith(QString(command) + " does not run from scripts")) << r.errorText.toStdString();
        EXPECT_EQ(client->window(window, command).errorName, errorName("Failed"));
    }
    const QString there = file("two.md"), gone = docsDir + "/gone.md";
    // Forgets the earlier opens, so that the list holds only what the next command caused.
    documents->opens.clear();
    // One good path among two bad ones: the good file is still opened, while the answer is an
    // error that names just the two others.
    BusReply r = client->app("open", BusClient::direct(QStringList{there, gone, "relative.md"}));
    EXPECT_EQ(r.errorName, errorName("NotFound"));
    EXPECT_EQ(r.errorText.toStdString(), "open: no such file (or not an absolute path): " + gone.toStdString() + ", relative.md");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        advance(100);
        return !documents->opens.empty();
    }, testsupport::kEndsWithin));
    EXPECT_EQ(documents->openedPaths(), QStringList{there});
    r = client->app("open", BusClient::direct(QStringList{there}));
    EXPECT_FALSE(r.isError) << r.errorText.toStdString();
    EXPECT_EQ(client->app("open", BusClient::direct(7)).errorName, errorName("BadParameter"));
    r = client->app("open markdown", BusClient::direct(gone));
    EXPECT_EQ(r.errorName, errorName("NotFound"));
    EXPECT_EQ(r.errorText, "open markdown: no such file: " + gone);
    // Without the maker's site there is no page of the tool to open.
    r = client->app("install command line tool");
    EXPECT_EQ(r.errorName, errorName("Failed"));
    EXPECT_TRUE(r.errorText.contains("command line tool")) << r.errorText.toStdString();
}

TEST_F(Scripting, OpenLocationRunsURLCommandsForTheUsersOwnScripts) {
    DefaultsSnapshot settings;
    // The launcher is replaced by one that notes the name and starts nothing. It has to be set
    // before startScripting, which takes the services over.
    AppServices services;
    QStringList launched;
    services.launchApplication = [&launched](const QString& id) {
        launched << id;
        return true;
    };
    ASSERT_TRUE(startScripting(std::move(services)));
    ASSERT_FALSE(openWindow("a.md").isEmpty());
    const QString entry = testsupport::writeFile(
        qEnvironmentVariable("XDG_DATA_HOME") + "/applications/org.example.Tool.desktop",
        "[Desktop Entry]\nType=Application\nName=Example Tool\nExec=example-tool\n");
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    d.setBool(true, "allowURLScriptCommands");
    d.setBool(false, "openLinksInBackground");
    d.setBool(true, "showWordCount");

    // Page script and a program to go back to: what a link may not do, the user's script may.
    BusReply r = client->app("open location",
                             BusClient::direct("x-vantry-3://do?file=all&js=document.title%3D1"
                                               "&x-success=org.example.Tool"));
    EXPECT_FALSE(r.isError) << r.errorText.toStdString();
    EXPECT_EQ(scriptingDocuments->sentScripts, QStringList{"document.title=1"});
    EXPECT_EQ(launched, QStringList{"org.example.Tool.desktop"});
    EXPECT_TRUE(prompter->alerts.empty());
    // Settings stay on the same list of display switches.
    r = client->app("open location", BusClient::direct("x-vantry-3://defaults?openLinksInBackground=1&showWordCount=0"));
    // The two settings are treated one by one: the refused one is named in the error, and
    // showWordCount is still changed by the same call.
    EXPECT_EQ(r.errorText, "defaults: not changed: openLinksInBackground");
    EXPECT_FALSE(d.boolForKey("openLinksInBackground"));
    EXPECT_FALSE(d.boolForKey("showWordCount"));

    EXPECT_EQ(client->app("open location").errorName, errorName("MissingParameter"));
    EXPECT_EQ(client->app("open location", BusClient::direct(7)).errorName, errorName("BadParameter"));
    EXPECT_EQ(client->app("open location", BusClient::direct("x-vantry-3://open?file=" + QString(70 * 1024, u'a')))
                  .errorName,
              errorName("Failed"));
    QFile::remove(entry);
}


// A script's "open location" of a command that could run nowhere answers with the reason.
TEST_F(Scripting, OpenLocationOfAScriptCommandThatRanNowhereAnswersWhy) {
    DefaultsSnapshot settings;
    ASSERT_TRUE(startScripting());
    ASSERT_FALSE(openWindow("a.md").isEmpty());
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    // With the setting off the command fails although a document is open. The second call turns
    // the setting on and fails on the window name instead, so each reason is seen alone.
    d.setBool(false, "allowURLScriptCommands");
    BusReply r = client->app("open location", BusClient::direct("x-vantry-3://do?file=all&js=document.title%3D1"));
    EXPECT_EQ(r.errorName, errorName("Failed"));
    EXPECT_EQ(r.errorText, "do: script commands are off (setting allowURLScriptCommands)");
    d.setBool(true, "allowURLScriptCommands");
    r = client->app("open location", BusClient::direct("x-vantry-3://do?file=no-such-window&js=1"));
    EXPECT_EQ(r.errorName, errorName("Failed"));
    EXPECT_EQ(r.errorText, "do: no open document matches");
    EXPECT_TRUE(scriptingDocuments->sentScripts.isEmpty());
}

// A script's "open location" of a page to make Markdown of answers once the page was fetched
// and its preview opened, or with the reason it could not be: never a success for a page
// that did not come.
TEST_F(Scripting, OpenLocationOfAPageToConvertAnswersWhenItIsOpenOrWithTheReason) {
    DefaultsSnapshot settings;
    AppServices services;
    std::atomic<int> fetches{0};
    // Stands in for the web and picks its answer by the end of the address: an error, a page of
    // nothing but white space, or a real text.
    services.processURL = [&fetches](const QString& url, const std::shared_ptr<VTWebPageRun>&) {
        ++fetches;
        if (url.endsWith("/missing")) return QVariantMap{{"error", "Could not load page: HTTP status 404"}};
        if (url.endsWith("/blank")) return QVariantMap{{"markdown", "  \n"}};
        return QVariantMap{{"title", "Harbour"}, {"markdown", "# Harbour\n\nThe keepers' log.\n"},
                           {"sourceURL", url}};
    };
    ASSERT_TRUE(startScripting(std::move(services)));
    platform::UserDefaults::standardUserDefaults().setBool(false, "openLinksInBackground");
    // The address is percent-encoded so that it stays one value of the outer link's query.
    const auto markdownify = [](const QString& page) {
        return BusClient::direct("x-vantry-3://markdownify?url=" +
                                 QString::fromLatin1(QUrl::toPercentEncoding("http://127.0.0.1:9/" + page)));
    };
    const struct {
        const char* page;
        const char* error;  // empty: opened
    } cases[] = {
        {"missing", "Extract from URL failed: Could not load page: HTTP status 404"},
        {"blank", "No content extracted from URL: http://127.0.0.1:9/blank"},
        {"harbour", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const int before = fetches;
        const BusReply r = client->app("open location", markdownify(QString::fromLatin1(c.page)));
        ASSERT_TRUE(r.answered);
        // One fetch for each command, already made when the answer arrives; a page that failed is
        // not fetched again.
        EXPECT_EQ(fetches, before + 1);
        if (*c.error) {
            EXPECT_EQ(r.errorName, errorName("Failed"));
            EXPECT_EQ(r.errorText, QString::fromLatin1(c.error));
        } else {
            EXPECT_FALSE(r.isError) << r.errorText.toStdString();
            // The answer comes with the preview already open.
            ASSERT_EQ(documents->documents().size(), 1);
            // The "harbour" row runs last, so the single document counted above also shows that
            // the two failures opened none.
            EXPECT_TRUE(testsupport::readFile(documents->fileURL(documentAt(0)).toLocalFile()).contains("keepers"));
        }
    }
    // Failures go to the script alone: no window asks the user anything.
    EXPECT_TRUE(prompter->alerts.empty());
    EXPECT_EQ(client->app("open location", BusClient::direct("x-vantry-3://markdownify?url=ftp://x/y")).errorText,
              QStringLiteral("URL must start with http:// or https://"));
}

}  // namespace
