/*
 * Checks the reader that turns an open MarsEdit post into Markdown, and the rewriting of VoodooPad
 * image sources, without either application present. A fake scripting bridge takes the place of
 * the shared one, hands back prepared results and records the scripts it was given. The MarsEdit
 * tests prepare answers, call getMarsEditPost and compare the whole returned text, so a changed
 * blank line counts as a failure. The bridge and the user defaults are shared by the whole
 * process, so the fixture puts both back after each test. The VoodooPad test needs no bridge, just
 * files in a scratch folder.
 */
#include "app/pipeline/MarsEditVoodooPadSources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QUrl>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTOtherAppSources.h"
#include "app/document/VTSourceKind.h"
#include "tests/support/QtPrinters.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

VTScriptResult text(const QString& value) {
    VTScriptResult r;
    r.hasResult = true;
    r.stringValue = value;
    r.descriptorType = VTScriptResult::typeCode("utxt");
    return r;
}

// Sets the failed flag and message but not hasResult, so it is distinct from a script that ran and
// returned nothing.
VTScriptResult failure(const QString& message) {
    VTScriptResult r;
    r.failed = true;
    r.errorMessage = message;
    return r;
}

// Answers each script by the first key word found in it.
class FakeMarsEdit : public VTAppScriptingBridge {
  public:
    QString bundleIdentifier = "com.red-sweater.marsedit4";
    int runningQueries = 0;
    int vanishAfterQueries = -1;  // stop running after this many queries
    int launchingQueries = 0;     // queries that still see the application launching
    // Searched in the order added: when a script contains two of the key words, the earlier entry
    // decides, and a second entry for the same key word is never reached.
    QList<std::pair<QString, VTScriptResult>> answers;
    QStringList scripts;

    QList<VTRunningApplication> runningApplicationsWithBundleIdentifier(
        const QString& identifier) override {
        // Another identifier returns before the counter moves, so looking for a different MarsEdit
        // version uses up none of the queries counted below.
        if (identifier != bundleIdentifier) return {};
        ++runningQueries;
        // With vanishAfterQueries at 1, query 1 finds the application and query 2 finds nothing; a
        // negative value turns this off.
        if (vanishAfterQueries >= 0 && runningQueries > vanishAfterQueries) return {};
        VTRunningApplication app;
        app.localizedName = "MarsEdit";
        app.processIdentifier = 4242;
        // The counter has already been raised here, so 0 means launched from the first query on,
        // while 3 makes queries 1 to 3 see it launching and query 4 see it ready.
        app.finishedLaunching = runningQueries > launchingQueries;
        return {app};
    }
    VTScriptResult runAppleScript(const QString& source) override {
        scripts << source;
        for (const auto& [keyword, result] : answers)
            if (source.contains(keyword)) return result;
        return VTScriptResult();  // no result
    }
};

class MarsEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        bridge = std::make_shared<FakeMarsEdit>();
        VTAppScriptingBridge::setShared(bridge);
        // Without this mark the reader gives the "not running" text even when the bridge reports
        // the application.
        doc.kind().isMEDocument = true;
        // Pending uploads are looked up below the document's home folder, so a scratch one keeps
        // the tests off the user's real library.
        doc.setHomeDir(scratchDir("home"));
    }
    void TearDown() override {
        VTAppScriptingBridge::setShared(nullptr);
        // Removed rather than set to false, so the next test starts with them unset. A test that
        // sets another key has to add it here.
        for (const char* key : {"isMultiMarkdownDefault", "meShowMetadataTable", "meNoteTitles"})
            platform::UserDefaults::standardUserDefaults().removeObjectForKey(key);
    }
    void answer(const QString& keyword, const VTScriptResult& result) {
        bridge->answers.append({keyword, result});
    }

    // Shared with the installed bridge, so a test can change answers or read counters between two
    // calls.
    std::shared_ptr<FakeMarsEdit> bridge;
    MarkdownDocument doc;
};

const QString kNotRunning = QString::fromUtf8(
    "### MarsEdit is not running\n\nType ⌘E to open MarsEdit (assuming it's installed).\n\nThe "
    "preview window will update after a post is opened and saved or modified.");

}  // namespace

TEST_F(MarsEdit, NotRunningWithoutScripting) {
    VTAppScriptingBridge::setShared(nullptr);
    EXPECT_EQ(VTOtherAppSources::getMarsEditPost(doc), kNotRunning);

    // Running, but this is no MarsEdit document.
    VTAppScriptingBridge::setShared(bridge);
    MarkdownDocument other;
    EXPECT_EQ(VTOtherAppSources::getMarsEditPost(other), kNotRunning);
    // Both calls gave up before sending a script, even the second, where the bridge had a running
    // application to offer.
    EXPECT_TRUE(bridge->scripts.isEmpty());
}

TEST_F(MarsEdit, MessagesWhenThereIsNothingToShow) {
    // The application is there at the first look and gone at the next, which gives a shorter
    // message than kNotRunning.
    bridge->vanishAfterQueries = 1;
    EXPECT_EQ(VTOtherAppSources::getMarsEditPost(doc),
              "### MarsEdit is not running\n\nPlease open MarsEdit and try again.");

    bridge->vanishAfterQueries = -1;
    answer("count of documents", text("no documents"));
    EXPECT_EQ(VTOtherAppSources::getMarsEditPost(doc),
              "### No document open in MarsEdit\n\nPlease open a post in MarsEdit and try again.");

    // Needed because the first match wins: the old "no documents" answer would hide the failure
    // added next.
    bridge->answers.clear();
    answer("count of documents", failure("not authorised"));  // the reading goes on
    EXPECT_EQ(VTOtherAppSources::getMarsEditPost(doc),
              QString::fromUtf8("### No content available\n\nMake sure a post is open for editing "
                                "in MarsEdit. Preview will update after the first change (type ⌘S "
                                "after a MarsEdit post is opened to update the preview "
                                "immediately)."));
}

TEST_F(MarsEdit, PostAssembledWithMetadataTableTitleAndMore) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    d.setBool(true, "isMultiMarkdownDefault");
    d.setBool(true, "meShowMetadataTable");
    d.setBool(true, "meNoteTitles");
    VTScriptResult status;
    status.hasResult = true;
    status.int32Value = 2;
    VTScriptResult trackbacks;
    trackbacks.hasResult = true;
    trackbacks.booleanValue = true;
    // The type code AppleScript gives its "missing value"; the expected table has no row for the
    // published date.
    VTScriptResult missing;
    missing.hasResult = true;
    missing.descriptorType = VTScriptResult::typeCode("msng");
    answer("count of documents", text("documents available"));
    answer("get title", text("Post"));
    answer("current text", text("Intro\n\nMore part"));
    // The current text already ends with this entry. In the expected post it appears once, after
    // the "more" marker, not twice.
    answer("extended entry", text("More part"));
    answer("category names", text("A, B"));
    answer("get tags", text("t1"));
    answer("get keywords", failure("no keywords here"));
    answer("published status", text("draft"));
    answer("comment status", status);
    answer("accept trackbacks", trackbacks);
    answer("published date", missing);
    answer("current blog", text("Blog"));

    EXPECT_EQ(VTOtherAppSources::getMarsEditPost(doc),
              "tags: t1\ncategories: A, B\n\n"
              "| Property | Value |\n|----------|-------|\n| Title | Post |\n| Blog | Blog |\n"
              "| Categories | A, B |\n| Tags | t1 |\n| Published Status | draft |\n"
              "| Comment Status | 2 |\n| Accept Trackbacks | Yes |\n\n"
              "# Post\n\n"
              "\nIntro\n\n\n\n<!-- more -->\n\nMore part");
    EXPECT_TRUE(bridge->scripts.first().startsWith("tell application \"MarsEdit\"\ntry\n"));
    // AppleScript joins a list with its text item delimiters when turning it into a string, so
    // they must be set to ", " first for categories to arrive as "A, B".
    EXPECT_TRUE(bridge->scripts.contains(
        "set {astid, AppleScript's text item delimiters} to {AppleScript's text item delimiters, "
        "\", \"}\ntell application \"MarsEdit\"\nget category names of document 1 as string\nend "
        "tell"));
}

TEST_F(MarsEdit, NoTableForABodyAloneAndRawTextBodies) {
    // The table is switched on, yet no title, blog or other property is answered, so the body has
    // to come back alone.
    platform::UserDefaults::standardUserDefaults().setBool(true, "meShowMetadataTable");
    VTScriptResult raw;
    raw.hasResult = true;
    raw.descriptorType = VTScriptResult::typeCode("TEXT");
    // The text is present just as bytes, with stringValue left unset. The "é" takes two bytes in
    // UTF-8, so decoding byte by byte would show up here.
    raw.data = QString::fromUtf8("Body é").toUtf8();
    answer("current text", raw);
    EXPECT_EQ(VTOtherAppSources::getMarsEditPost(doc), QString::fromUtf8("Body é"));
}

TEST_F(MarsEdit, WaitsBrieflyForALaunchingApplication) {
    bridge->launchingQueries = 3;
    answer("current text", text("ready"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(VTOtherAppSources::getMarsEditPost(doc), QString("ready"));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
    // Three queries see the application launching, so the post can't be read as ready before the
    // fourth.
    EXPECT_GE(bridge->runningQueries, 4);
}

TEST_F(MarsEdit, PendingImagesPointAtTheLocalUploads) {
    bridge->bundleIdentifier = "com.red-sweater.marsedit5";
    const QString store = doc.homeDir() +
                          "/Library/Group Containers/493CVA9A35.com.red-sweater/Library/"
                          "Application Support/";
    auto upload = [&](const QString& version, const QString& id, const QString& name) {
        // An assertion inside a lambda leaves just the lambda: after a failed write the test
        // records the failure and goes on.
        ASSERT_FALSE(platform::PropertyList::writeFile(
            store + version + "/PendingUploads/" + id + "/Info.plist",
            QVariantMap{{"filename", name}}));
    };
    QDir().mkpath(store + "MarsEdit4/PendingUploads/CD-34");
    QDir().mkpath(store + "MarsEdit5/PendingUploads/AB-12");
    QDir().mkpath(store + "MarsEdit5/PendingUploads/CD-34");
    QDir().mkpath(store + "MarsEdit5/PendingUploads/BAD-1");
    upload("MarsEdit5", "AB-12", "five.png");
    upload("MarsEdit4", "CD-34", "four.png");
    // The same id exists in both stores, and the expected path is the MarsEdit4 one although
    // version 5 is running.
    upload("MarsEdit5", "CD-34", "not-this.png");
    // A file name that climbs out of its upload folder leaves the image source as it was, as does
    // EF-56, which has no upload.
    upload("MarsEdit5", "BAD-1", "../../../elsewhere.png");
    answer("current text", text("<img src=\"marsedit://pending/AB-12/\"> <img "
                                "src=\"marsedit://pending/CD-34/\"> <img "
                                "src=\"marsedit://pending/EF-56/\"> <img "
                                "src=\"marsedit://pending/BAD-1/\">"));
    EXPECT_EQ(VTOtherAppSources::getMarsEditPost(doc),
              "<img src=\"" + store +
                  "MarsEdit5/PendingUploads/AB-12/Original/five.png\"> <img "
                  "src=\"" +
                  store +
                  "MarsEdit4/PendingUploads/CD-34/Original/four.png\"> <img "
                  "src=\"marsedit://pending/EF-56/\"> <img src=\"marsedit://pending/BAD-1/\">");
}

TEST(VoodooPadImages, BareSourcesPointAtTheirAttachments) {
    const QString folder = scratchDir("My Notes.vpdoc");
    writeFile(folder + "/pages/ab 12.plist", "<dict><string>photo.png</string></dict>");
    writeFile(folder + "/pages/other.plist", "<dict><string>else.png</string></dict>");
    writeFile(folder + "/pages/photo.txt", "<string>photo.png</string>");  // not a record
    // Four kinds of source: a bare name with a record, a full URL, a path with a folder, and a
    // bare name no record mentions. Just the first is rewritten.
    const QString page =
        "<p><img src=\"photo.png\"> <img src=\"http://x.org/photo.png\"> "
        "<img src=\"images/photo.png\"> <img src=\"missing.png\"></p>";
    // The result is a URL path, so spaces in the folder and in the record's name "ab 12" become
    // %20; the .plist ending is dropped.
    QString folderInURL = folder;
    folderInURL.replace(" ", "%20");
    EXPECT_EQ(
        VTVoodooPadSource::pageTextWithAttachmentImageSources(page, QUrl::fromLocalFile(folder)),
        "<p><img src=\"" + folderInURL +
            "/pages/ab%2012\n\"> <img src=\"http://x.org/photo.png\"> "
            "<img src=\"images/photo.png\"> <img src=\"missing.png\"></p>");
}
