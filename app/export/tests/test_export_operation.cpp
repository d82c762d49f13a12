/*
 * Exercises the export entry points and the operation class with fakes installed behind them,
 * checking routing, completion notifications, error codes and the handling of temporary
 * preferences. Each test builds a fixture that registers a recording controller and fake services
 * globally, then calls an export and compares the recorded calls, posted data or error with exact
 * values. Because the controller, services, defaults and profile store are reached through shared
 * accessors, a test that needs different behaviour replaces the global object after building the
 * fixture.
 */
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/export/ExportOperation.h"
#include "app/export/ExportProfileManager.h"
#include "app/export/VTExportServices.h"
#include "ExportTestSupport.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::defaults;

// Logs style and reload requests in one list, so their relative order can be asserted. The two
// flags choose the outcome of each step and start out as success.
class StyleServices : public VTExportServices {
  public:
    QStringList calls;
    bool knowsStyle = true;
    bool reloads = true;
    bool applyPreviewStyleNamed(MarkdownDocument&, const QString& name) override {
        calls << "style " + name;
        return knowsStyle;
    }
    bool waitForPreviewContentLoaded(MarkdownDocument&, double seconds) override {
        // A whole number of seconds formats without a decimal point, so 120.0 is logged as "wait
        // 120".
        calls << QStringLiteral("wait %1").arg(seconds);
        return reloads;
    }
    void appleScriptLog(const QString&) override {}
};

// Owns the fakes for one test and keeps its own pointers to them, so flags can be changed and
// calls read while they are installed globally.
struct Fixture {
    std::shared_ptr<exporttest::RecordingController> controller =
        std::make_shared<exporttest::RecordingController>();
    std::shared_ptr<StyleServices> services = std::make_shared<StyleServices>();
    MarkdownDocument document;
    QString dir = testsupport::scratchDir("op");
    Fixture() {
        MarkdownExportController::setSharedController(controller);
        VTSetExportServices(services);
        // An export with no target derives its path from this URL, giving Notes.md in the scratch
        // directory.
        document.setFileURL(QUrl::fromLocalFile(dir + "/Notes.md"));
    }
    // Runs even when an ASSERT leaves the test early, so the next test does not inherit these
    // fakes.
    ~Fixture() {
        MarkdownExportController::setSharedController(nullptr);
        VTSetExportServices(nullptr);
    }
};

}  // namespace

TEST(ExportOperation, EntryPointsRouteAndPostCompletion) {
    Fixture f;
    QList<QVariantMap> completed;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        ExportOperation::kCompletedNotification, &f.document,
        [&](const platform::Notification& n) { completed << n.userInfo; });

    VTError error;
    // Markdown without overrides goes straight to the controller, to the default target.
    EXPECT_EQ(MarkdownDocumentExport::exportToURL(f.document, QUrl(), ExportTypes::kMarkdown, QString(), &error)
                  .toLocalFile(),
              f.dir + "/Notes.md");
    // TextPack always runs as an operation (no typed entry).
    EXPECT_FALSE(MarkdownDocumentExport::exportToURL(f.document, QUrl::fromLocalFile(f.dir + "/n.textpack"),
                                                     ExportTypes::kTextPack, QString(), &error)
                     .isEmpty());
    EXPECT_EQ(f.controller->calls, QStringList({"markdown Notes.md", "textpack n.textpack"}));
    // Fatal on mismatch, because the checks below index both entries.
    ASSERT_EQ(completed.size(), 2);
    // The two routes post different payloads: the direct one gives the type as a string with a
    // profile name, the operation gives a numeric type with the target URL.
    EXPECT_EQ(completed[0].value("exportType").toString(), "markdown");
    EXPECT_EQ(completed[0].value("profileName").toString(), "default");
    EXPECT_EQ(completed[1].value("exportType").toLongLong(), 8);
    EXPECT_EQ(completed[1].value("targetURL").toUrl().fileName(), "n.textpack");

    // A profile that does not exist: nothing runs, nothing is posted, the store's error returns.
    EXPECT_TRUE(MarkdownDocumentExport::exportHTMLToURL(f.document, QUrl::fromLocalFile(f.dir + "/x.html"),
                                                        "Missing", &error)
                    .isEmpty());
    EXPECT_EQ(error.domain, "ExportProfileManagerErrorDomain");
    // This 8 is a code in the profile store's error domain and has nothing to do with the export
    // type 8 above.
    EXPECT_EQ(error.code, 8);
    EXPECT_EQ(completed.size(), 2);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(ExportOperation, StyleOverrideIsAppliedAndWaitedFor) {
    Fixture f;
    VTError error;
    const QUrl target = QUrl::fromLocalFile(f.dir + "/a.html");
    EXPECT_FALSE(MarkdownDocumentExport::exportToURL(f.document, target, ExportTypes::kHTML, QString(),
                                                     {{"style", "Ink"}}, &error)
                     .isEmpty());
    // The order matters: the style is applied first, then the reload is awaited, and only one wait
    // is made.
    EXPECT_EQ(f.services->calls, QStringList({"style Ink", "wait 120"}));
    EXPECT_EQ(f.controller->calls, QStringList({"html a.html"}));

    f.services->knowsStyle = false;
    EXPECT_TRUE(MarkdownDocumentExport::exportToURL(f.document, target, ExportTypes::kHTML, QString(),
                                                    {{"style", "Nope"}}, &error)
                    .isEmpty());
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.message, "Unknown preview style 'Nope'");
    // The style must be accepted again, otherwise the export would stop at code 3 and not reach
    // the reload timeout.
    f.services->knowsStyle = true;
    f.services->reloads = false;
    EXPECT_TRUE(MarkdownDocumentExport::exportToURL(f.document, target, ExportTypes::kHTML, QString(),
                                                    {{"style", "Ink"}}, &error)
                    .isEmpty());
    EXPECT_EQ(error.code, 4);
    EXPECT_EQ(error.message, "Timed out waiting for preview to reload after style change");
}

TEST(ExportOperation, OverridesNeverReachTheCurrentProfile) {
    Fixture f;
    auto& store = ExportProfileManager::sharedManager();
    // Set before the profile is created, since the later checks expect A4 both in the live
    // defaults and in Work.
    defaults().setObject("A4", "printPageSize");
    ASSERT_TRUE(store.createProfileWithName("Work"));
    QString seenDuringExport;
    // Reads the live default from inside the export call, the only moment the override is visible;
    // by the time the call returns, A4 is back.
    struct Peek : exporttest::RecordingController {
        QString* seen = nullptr;
        bool exportEPUBFromDocument(MarkdownDocument&, const QUrl&, VTError*) override {
            *seen = platform::UserDefaults::standardUserDefaults().stringForKey("printPageSize");
            return true;
        }
    };
    auto peek = std::make_shared<Peek>();
    peek->seen = &seenDuringExport;
    // Takes the place of the fixture's recording controller, and the fixture's destructor clears
    // it as well.
    MarkdownExportController::setSharedController(peek);
    VTError error;
    EXPECT_FALSE(MarkdownDocumentExport::exportToURL(f.document, QUrl::fromLocalFile(f.dir + "/b.epub"),
                                                     ExportTypes::kEPUB, "Work",
                                                     {{"pageSize", "Letter"}, {"margins", "1in"}}, &error)
                     .isEmpty())
        << error.message.toStdString();
    EXPECT_EQ(seenDuringExport, "Letter");
    EXPECT_EQ(defaults().stringForKey("printPageSize"), "A4");
    EXPECT_EQ(store.preferencesForProfile("Work").value("printPageSize").toString(), "A4");
    // One inch is 72 points, so this fails only if Work holds a top margin of exactly 72; a
    // missing key or a different margin passes.
    EXPECT_FALSE(store.preferencesForProfile("Work").contains("topPrintMargin") &&
                 store.preferencesForProfile("Work").value("topPrintMargin").toDouble() == 72.0);
    EXPECT_EQ(store.currentProfileName(), "Work");
}

TEST(ExportOperation, NoDocumentFailsWithCodeTwo) {
    Fixture f;
    struct NoCurrent : StyleServices {
        MarkdownDocument* currentDocument() override { return nullptr; }
    };
    // Replaces the fixture's services, so the operation, built with an empty source URL, finds no
    // current document to fall back on.
    VTSetExportServices(std::make_shared<NoCurrent>());
    ExportOperation operation(QUrl(), QUrl::fromLocalFile(f.dir + "/c.md"), ExportTypes::kMarkdown);
    operation.setOverridePreferences({{"style", "Ink"}});  // skipped without a document
    VTError error;
    EXPECT_FALSE(operation.executeWithError(&error));
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.message, "No document available to export");
}
