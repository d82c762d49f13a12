/*
 * Checks a MarkdownDocument from construction to closing, and the paired texts that VTRenderTexts
 * keeps. Typically a lifecycle test builds a document, changes something outside it, such as a
 * user default, a notification or the application palette, and looks at how the document reacted.
 * Where its work is counted, the counting services are installed before the document is built, so
 * that it meets them from the start. Defaults, bookmark provider, locale and palette belong to the
 * process rather than to one document. Delayed effects are awaited by running the event loop.
 */
#include <QApplication>
#include <QLocale>
#include <QPalette>

#include <gtest/gtest.h>

#include "app/document/VTDocumentDuties.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTPrintHeadersAndFooters.h"
#include "app/document/VTProofingSwitches.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTStreamingPasteboard.h"
#include "app/document/VTTextSize.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/document/LiveDocuments.h"
#include "app/document/LocaleRegion.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VASandboxFileAccess.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "tests/support/TestSupport.h"

using namespace doctest;
using testsupport::scratchDir;
using testsupport::spin;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using platform::defaults;

// Records which accesses were stopped.
class RecordingBookmarks : public VASandboxBookmarkProvider {
  public:
    // Filled in the order of the stop calls, so a test can check the sequence as well as the set;
    // an access stopped twice would appear twice.
    QStringList stopped;
    // The bookmark is just the local path in UTF-8, which resolveBookmarkData turns back into the
    // same URL, so the round trip needs no bookmark service of the system.
    VTResult<QByteArray> createBookmarkData(const QUrl& url, bool) override {
        return VTResult<QByteArray>::ok(url.toLocalFile().toUtf8());
    }
    Resolution resolveBookmarkData(const QByteArray& data) override {
        return {QUrl::fromLocalFile(QString::fromUtf8(data)), false, {}};
    }
    // Every start succeeds, so each access the document opens is one it has to stop later.
    bool startAccessingSecurityScopedResource(const QUrl&) override { return true; }
    void stopAccessingSecurityScopedResource(const QUrl& url) override {
        stopped << url.toLocalFile();
    }
};

}  // namespace

TEST(DocumentLifecycle, NewDocumentStartsFromItsDefaults) {
    MarkdownDocument doc;
    // This is the largest signed 64-bit value, so the index would not survive being kept in a
    // 32-bit int.
    EXPECT_EQ(VTPreviewStyleState::of(doc).activePreviewStyleIndex(), 9223372036854775807LL);
    EXPECT_EQ(VTTextSize::of(doc).textZoomLevel(), "1.000000");
    EXPECT_EQ(doc.statsProgress(), (QVariantMap{{"progress", ""}, {"title", ""}}));
    // The version is drawn at random, hence the repetition. Both bounds are inclusive, which
    // leaves 10000 possible values, and the first pass checks the one drawn at construction
    // because the reroll comes last.
    for (int i = 0; i < 200; ++i) {
        EXPECT_GE(doc.loadVersion(), 99999);
        EXPECT_LE(doc.loadVersion(), 109998);
        doc.rerollLoadVersion();
    }
    EXPECT_TRUE(doc.flags().firstLoad() && doc.veryFirstLoad() && doc.flags().shouldReload() &&
                doc.flags().hardRefresh());
    EXPECT_FALSE(doc.flags().isInitializing() || doc.flags().isDeallocating() ||
                 doc.flags().isUpdating());
    EXPECT_FALSE(VTDocumentDuties::of(doc).isDocumentEdited() ||
                 VTDocumentDuties::of(doc).hasUnautosavedChanges());
    EXPECT_EQ(doc.processingOperations().name(), "Processing");
    // A limit of one makes this queue and the mini map's serial: their operations never overlap.
    // The readability queue below takes the platform's default limit instead.
    EXPECT_EQ(doc.processingOperations().maxConcurrentOperationCount(), 1);
    EXPECT_EQ(doc.miniMapOperations().name(), "MiniMap processing");
    EXPECT_EQ(doc.miniMapOperations().maxConcurrentOperationCount(), 1);
    EXPECT_EQ(doc.readabilityOperations().name(), "Statistics and Readability");
    EXPECT_EQ(doc.readabilityOperations().maxConcurrentOperationCount(),
              platform::OperationQueue::defaultMaxConcurrentOperationCount());
    EXPECT_TRUE(doc.watcherFolder().endsWith("/Vantry/Watchers"))
        << doc.watcherFolder().toStdString();
    EXPECT_EQ(VTStreamingPasteboard::of(doc).pasteboard().name(), "vtStreamingPreview");
    // Six empty strings, not an empty list: every slot can be read by index before anything has
    // been set.
    EXPECT_EQ(VTPrintHeadersAndFooters::of(doc).metadataHeadersAndFooters(), QStringList(6, ""));
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(VTProofingSwitches::of(doc).highlightCategory(i));
    // The exact count is pinned, so adding or removing an observed key means changing this number
    // too.
    EXPECT_EQ(vtdocument::observedDefaultsKeys().size(), 52);
}

TEST(DocumentLifecycle, MainLocaleIsTheRegionOfTheLocale) {
    // The region is what follows the last underscore: "zh_Hans_CN" skips the script and gives
    // "CN", while "en" has no underscore and comes back whole.
    const struct {
        const char* identifier;
        const char* region;
    } cases[] = {{"en_US", "US"}, {"zh_Hans_CN", "CN"}, {"en", "en"}, {"de_CH", "CH"}};
    for (const auto& c : cases)
        EXPECT_EQ(vtdocument::regionOfLocaleIdentifier(c.identifier), c.region)
            << c.identifier;
    // Set before the document is built, since a changed default locale only affects QLocale
    // objects created afterwards.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    MarkdownDocument doc;
    EXPECT_EQ(VTDocumentSettings::of(doc).mainLocale(), "US");
}

TEST(DocumentLifecycle, MathJaxAndKatexExcludeEachOther) {
    // Not named again, but it has to stay alive: the document's observation of the defaults is
    // what switches the other key off.
    MarkdownDocument doc;
    defaults().setBool(true, "includeKatex");
    defaults().setBool(true, "includeMathJax");
    // Read straight after the write, without a turn of the event loop, so the exclusion has to be
    // finished by the time setBool returns.
    EXPECT_FALSE(defaults().boolForKey("includeKatex"));
    defaults().setBool(true, "includeKatex");
    EXPECT_FALSE(defaults().boolForKey("includeMathJax"));
    // Turning one off changes nothing else.
    defaults().setBool(false, "includeKatex");
    // MathJax was switched off when KaTeX came on, and it must not come back now that KaTeX goes:
    // both may be off together.
    EXPECT_FALSE(defaults().boolForKey("includeMathJax"));
    EXPECT_FALSE(defaults().boolForKey("includeKatex"));
}

TEST(DocumentLifecycle, RenderSettingWhileInitialisingOnlyMarksTheReload) {
    auto services = installCountingServices();
    MarkdownDocument doc;
    doc.setBaseURL(QUrl::fromLocalFile(writeFile(scratchDir() + "/a.md", "a")));
    doc.flags().setIsInitializing(true);
    // A new document starts with this flag set, so it is cleared first; otherwise the check below
    // would pass without the setting having done anything.
    doc.flags().setShouldReload(false);
    defaults().setBool(true, "includeMermaid");
    // Gives a render that was wrongly queued the time to run, so that the count of zero means
    // something.
    spin(50ms);
    EXPECT_TRUE(doc.flags().shouldReload());
    EXPECT_EQ(services->renders, 0);

    // With initialisation over, the same key now leads to a real render instead of only a mark.
    doc.flags().setIsInitializing(false);
    defaults().setBool(false, "includeMermaid");
    EXPECT_TRUE(waitUntil([&] { return services->renders == 1; }, 60s));
}

TEST(DocumentLifecycle, ReadingSpeedChangesRefreshStatisticsOnce) {
    auto services = installCountingServices();
    MarkdownDocument doc;
    for (int i = 0; i < 5; ++i) {
        // Each pass writes a different number, 200 to 204, so every write is a real change.
        defaults().setInteger(200 + i, "readingSpeed");
        spin(20ms);
    }
    // Five changes have been made and nothing has run yet: the refresh is delayed, and changes
    // that come close together share one.
    EXPECT_EQ(services->calls.count("stats:readingSpeed"), 0);
    EXPECT_TRUE(waitUntil([&] { return services->calls.count("stats:readingSpeed") == 1; }, 60s));
    // Waits on after the first refresh, so that a second one still pending would be counted below.
    spin(300ms);
    EXPECT_EQ(services->calls.count("stats:readingSpeed"), 1);
}

TEST(DocumentLifecycle, ClosingStopsEveryAccessTheDocumentStarted) {
    auto bookmarks = std::make_shared<RecordingBookmarks>();
    VASandboxFileAccess::setBookmarkProvider(bookmarks);
    const QString dir = scratchDir();
    QStringList paths;
    {
        // The inner block ends the document's life before the stopped list is compared, because
        // closing is what stops the accesses.
        MarkdownDocument doc;
        for (const char* name : {"a.md", "b.md", "c.md"}) {
            paths << writeFile(dir + "/" + name, "x");
            EXPECT_TRUE(doc.openAccessFor(paths.last()));
        }
        EXPECT_TRUE(doc.openAccessFor(paths.first()));  // once only
        // Opening the first path again succeeded but added no second entry, so the list still
        // holds three paths in opening order.
        EXPECT_EQ(VTIncludeState::of(doc).openSecurityBookmarks(), paths);
        // This accounts for the "/" expected after the three files: with the permission granted,
        // closing ends an access to the root folder as well.
        defaults().setBool(true, "permissionGranted");
    }
    EXPECT_EQ(bookmarks->stopped, paths + QStringList{"/"});
    // The provider is shared by the process, so it is taken out again before later tests open
    // files.
    VASandboxFileAccess::setBookmarkProvider(nullptr);
}

TEST(DocumentLifecycle, ObserversStopWithTheClosedDocument) {
    auto services = installCountingServices();
    MarkdownDocument doc;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post("preferencesUpdatedNotification");
    center.post("highContrastUpdated");
    // Compared directly after posting, so both notifications must be handled synchronously and in
    // order.
    EXPECT_EQ(services->calls, (QStringList{"preferences", "highContrast"}));

    doc.close();
    doc.addObservers(true);  // refused once closing
    center.post("preferencesUpdatedNotification");
    defaults().setInteger(300, "readingSpeed");
    // The statistics refresh is delayed, so its absence can only be judged after some time has
    // passed.
    spin(300ms);
    EXPECT_EQ(services->calls, (QStringList{"preferences", "highContrast"}));
}

TEST(DocumentLifecycle, PdfExportCancelFromThisDocumentCancelsItsStatistics) {
    MarkdownDocument doc, other;
    // A suspended queue starts nothing, so the operation is still waiting, and can be cancelled,
    // when the notifications arrive.
    doc.readabilityOperations().setSuspended(true);
    auto op = doc.readabilityOperations().addOperation([] {});
    // The sender decides: the same notification from another document must leave this one's
    // statistics alone.
    platform::NotificationCenter::defaultCenter().post("PDFExportCancelled", &other);
    EXPECT_FALSE(op->isCancelled());
    platform::NotificationCenter::defaultCenter().post("PDFExportCancelled", &doc);
    EXPECT_TRUE(op->isCancelled());
    // Resumed so that the cancelled operation can leave the queue before the document is
    // destroyed.
    doc.readabilityOperations().setSuspended(false);
}

TEST(DocumentLifecycle, DarkPaletteReachesTheDocument) {
    auto services = installCountingServices();
    MarkdownDocument doc;
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(20, 20, 24));
    QApplication::setPalette(dark);
    // A palette change ends in the same service call as the highContrastUpdated notification, but
    // it may arrive later, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return services->calls.contains("highContrast"); }, 60s));
}

// The processed body and the wrapper kept after it: the body shares the wrapper's buffer when it
// is (nearly all of) the wrapper's start, and reads the same whatever is done to the wrapper or
// to a copy of it.
TEST(RenderTexts, TheBodyThatStartsTheWrapperSharesItsBuffer) {
    // One line has 19 characters, so the body has 38000, large enough for a second buffer to stand
    // out clearly in heldBytes.
    const QString body = QStringLiteral("<p>a paragraph</p>\n").repeated(2000);
    struct Case {
        const char* name;
        QString wrapper;
        bool shared;
    };
    // The second case copies the characters on purpose, so that sharing cannot come from Qt's own
    // copy-on-write. The last wrapper does start with the body but is twice as long, and sharing
    // would then tie the body to a buffer half filled with other text.
    const Case cases[] = {
        {"the body and a line", body + u'\n', true},
        {"the body itself", QString(body.constData(), body.size()), true},
        {"another body", QStringLiteral("<h1") + body.mid(2) + u'\n', false},
        {"the body and as much again", body + body, false},
    };
    for (const Case& c : cases) {
        QRecursiveMutex lock;
        VTRenderTexts texts(lock);
        texts.setSourceText(QString(body.constData(), body.size()));  // a buffer of its own
        // The wrapper comes second, so the body already sits in its own buffer and has to be moved
        // over to the wrapper's.
        texts.setOldText2(c.wrapper);
        EXPECT_EQ(texts.sourceText(), body) << c.name;
        EXPECT_EQ(texts.oldText2(), c.wrapper) << c.name;
        // A QChar takes two bytes. For the first case two separate buffers need at least 2 *
        // (38001 + 38000) = 152002 bytes, so any smaller figure shows that one buffer serves both
        // texts.
        EXPECT_EQ(texts.heldBytes() < 2 * (c.wrapper.size() + body.size()), c.shared) << c.name;
        // Growing and overwriting this copy must detach it; a write that went through to the
        // shared buffer would show up in sourceText below.
        QString changed = texts.sourceText();
        changed.append(u'x');
        changed[0] = u'[';
        texts.setOldText2(QString());  // a style change forgets the wrapper
        EXPECT_EQ(texts.sourceText(), body) << c.name;
        EXPECT_EQ(changed, u'[' + body.mid(1) + u'x') << c.name;
    }
}
