/*
 * Checks how VTSkimPreview turns the output of a script run against Skim into Markdown, and when
 * its polling makes the document render again. A fake bridge supplies the list of running
 * applications and the script's result, and a fake host reports the document's state and counts
 * the reloads. The bridge is shared by the process, so the fixture installs a new one before each
 * test and takes it out afterwards.
 */
#include "app/importers/PDF/VTSkimPreview.h"
#include "app/pipeline/MarsEditVoodooPadSources.h"
#include "tests/support/TimeBounds.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct FakeBridge : VTAppScriptingBridge {
    bool running = true;
    VTScriptResult result;
    int runs = 0;
    QList<VTRunningApplication> runningApplicationsWithBundleIdentifier(const QString& id) override {
        // The id has to match exactly, so a lookup under another id looks the same as Skim not
        // running.
        if (!running || id != QLatin1String("net.sourceforge.skim-app.skim")) return {};
        return {VTRunningApplication{QStringLiteral("Skim"), 42, true}};
    }
    VTScriptResult runAppleScript(const QString&) override {
        ++runs;
        return result;
    }
};

VTScriptResult text(const QString& s) {
    VTScriptResult r;
    r.hasResult = true;
    r.stringValue = s;
    return r;
}

VTScriptResult failure(const QString& message) {
    VTScriptResult r;
    r.failed = true;
    r.errorMessage = message;
    return r;
}

// Builds one note as the script prints it: character 31 between fields, character 30 at the end.
// The two fields 1 and 700 would become 1\x1f700\x1e.
QString row(const QStringList& items) { return items.join(QChar(31)) + QChar(30); }

struct FakeHost : VTSkimPreviewHost {
    bool skim = true, tornDown = false, updating = false, active = false, shouldReload = false;
    int reloads = 0;
    bool isSkimDocument() const override { return skim; }
    bool isBeingTornDown() const override { return tornDown; }
    bool isUpdating() const override { return updating; }
    bool isProcessorOperationActive() const override { return active; }
    void setShouldReload(bool r) override { shouldReload = r; }
    void queueProcessorReloadFromCompiledText() override { ++reloads; }
};

struct SkimPreviewTest : ::testing::Test {
    std::shared_ptr<FakeBridge> bridge = std::make_shared<FakeBridge>();
    void SetUp() override { VTAppScriptingBridge::setShared(bridge); }
    void TearDown() override { VTAppScriptingBridge::setShared(nullptr); }
};

}  // namespace

// Plain TEST leaves out the fixture, so the bridge is the default one and not the fake.
TEST(SkimPreviewDefault, LinuxBridgeFindsSkimNotRunning) {
    EXPECT_EQ(VTSkimPreview::vt_skimPreviewMarkdown(),
              QStringLiteral("### Skim is not running\n\nOpen a PDF in Skim and try again."));
}

TEST_F(SkimPreviewTest, MessagesForEachWayOfFailing) {
    // The error number is matched as a whole: -1743 and -1744 give the permission message, but
    // -17430, which contains -1743, gets the general one. A row of three fields is too short to be
    // a note and is dropped, and a highlight without text counts as no note.
    struct Case { bool running; VTScriptResult result; QString expected; } cases[] = {
        {false, text(QStringLiteral("SKIM:empty")), VTSkimPreview::notRunningMarkdown()},
        {true, failure(QStringLiteral("Not authorized to send Apple events to Skim. (-1743)")), VTSkimPreview::permissionMarkdown()},
        {true, failure(QStringLiteral("-1744")), VTSkimPreview::permissionMarkdown()},
        {true, failure(QStringLiteral("Skim got an error (-17430)")), VTSkimPreview::couldNotReadMarkdown()},
        {true, text(QStringLiteral("SKIM:empty")), VTSkimPreview::noDocumentMarkdown()},
        {true, text(row({"1", "700", "Highlight", "", "", "1", "72"})), VTSkimPreview::noNotesMarkdown()},
        {true, text(QStringLiteral("1\x1f" "2\x1f" "x\x1e")), VTSkimPreview::noNotesMarkdown()},
    };
    for (const auto& c : cases) {
        bridge->running = c.running;
        bridge->result = c.result;
        EXPECT_EQ(VTSkimPreview::vt_skimPreviewMarkdown(), c.expected) << c.result.errorMessage.toStdString();
    }
}

TEST_F(SkimPreviewTest, RowsBecomeNotesByPageAndTopEdge) {
    // Rows arrive out of order. Page values 1 and 0 both end up under Page 1, where 700 comes
    // before 300 because the greater value is nearer the top. The label iii replaces the number 3
    // in its heading.
    bridge->result = text(row({"1", "300", "Text", "Lower note", "", "1", "72"}) +
                          row({"0", "700", "Text", "Higher note", "", "", "72"}) +
                          row({"3", "500", "Text", "Third page", "body text", "iii", "10"}));
    EXPECT_EQ(VTSkimPreview::vt_skimPreviewMarkdown(),
              QStringLiteral("## Page 1\n\n**Higher note**\n\n**Lower note**\n\n## Page iii\n\n**Third page**\n\nbody text"));
}

TEST_F(SkimPreviewTest, PollRendersOnlyChangedMarkdown) {
    FakeHost host;
    VTSkimPreview preview(host);
    bridge->result = text(QStringLiteral("SKIM:empty"));
    // The first read also starts the timer. The test then calls the refresh itself instead of
    // waiting 2000 ms for a tick.
    EXPECT_EQ(preview.readForRender(), VTSkimPreview::noDocumentMarkdown());
    ASSERT_TRUE(preview.timer());
    EXPECT_EQ(preview.timer()->interval(), 2000);

    QSignalSpy spy(&preview, &VTSkimPreview::refreshFinished);
    preview.vt_refreshSkimPreviewIfNeeded();
    ASSERT_TRUE(spy.wait(testsupport::kEndsWithinMillis));
    EXPECT_EQ(host.reloads, 0);  // unchanged

    bridge->result = text(row({"1", "700", "Text", "New note", "", "1", "72"}));
    preview.vt_refreshSkimPreviewIfNeeded();
    EXPECT_TRUE(preview.refreshInFlight());
    preview.vt_refreshSkimPreviewIfNeeded();  // skipped while one is in flight
    ASSERT_TRUE(spy.wait(testsupport::kEndsWithinMillis));
    EXPECT_EQ(host.reloads, 1);
    EXPECT_TRUE(host.shouldReload);
    EXPECT_EQ(preview.readForRender(), QStringLiteral("## Page 1\n\n**New note**"));
    EXPECT_FALSE(preview.pendingMarkdown());

    // A busy document skips the tick; one that stopped being a Skim document drops the result.
    host.updating = true;
    preview.vt_refreshSkimPreviewIfNeeded();
    EXPECT_FALSE(preview.refreshInFlight());
    host.updating = false;
    bridge->result = text(QStringLiteral("SKIM:empty"));
    preview.vt_refreshSkimPreviewIfNeeded();
    // Changed while the refresh is in flight. The signal still comes, but the count stays at 1
    // although the Markdown is different, so the document's kind matters when the result arrives
    // and not only when the refresh starts.
    host.skim = false;
    ASSERT_TRUE(spy.wait(testsupport::kEndsWithinMillis));
    EXPECT_EQ(host.reloads, 1);
}
