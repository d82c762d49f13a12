/*
 * Checks how several views of one file live side by side: how they are counted, titled and
 * numbered, how a view being opened gets its identity, and how each view's rule overrides are
 * saved, suspended, restored and passed on to processing. A recording environment takes the place
 * of the surrounding application; SetUp installs a fresh one, a test steers it through its fields,
 * and its call list shows what was asked for and in what order. The coordinator is shared by the
 * whole process, so its registrations belong to no single test. Documents are registered by raw
 * pointer and owned by the test that opened them.
 */
#include <QDir>
#include <QFile>
#include <QUrl>
#include <memory>

#include <gtest/gtest.h>

#include "app/document/DocumentNames.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTTessaryViewOverrides.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Records what a document asks of its neighbours, in order.
class RecordingEnvironment : public VTDocumentViewEnvironment {
  public:
    // Restoring a view compares stored rule IDs with this list, which is why "gone" and "missing"
    // do not survive in the restore test.
    QList<TessaryRule> rules{{"r1", "Smart quotes"}, {"r2", "Wiki links"}, {"r3", ""}};
    // Gets an entry from the methods that save, open or redraw. Plain questions such as
    // hasDocumentController add none, so the exact list comparisons do not depend on how often a
    // document asks.
    QStringList calls;
    QList<QVariantMap> saved;
    QString savedViewID;
    bool savedAsAlternate = false;
    bool persist = true;
    bool controller = true;
    // The URL whose second open is being let through. A document takes on an alternate identity
    // when its own URL equals this one.
    QUrl bypass;
    // Zero means that no ordinal was chosen, and the document then takes the next free one from
    // the coordinator.
    quint64 pendingOrdinal = 0;
    // Used for pointer comparison; nothing here dereferences the entries.
    QSet<MarkdownDocument*> streaming;
    // Empty before a context is set and again after it is cleared, so a cleared context can be
    // told from one with empty values.
    std::optional<QVariantMap> context;

    QList<TessaryRule> tessaryRules() override { return rules; }
    void setTessaryProcessingContext(const std::optional<QVariantMap>& c) override { context = c; }
    bool hasDocumentController() override { return controller; }
    QUrl bypassDuplicateOpenForURL() override { return bypass; }
    quint64 pendingAlternateViewOrdinal() override { return pendingOrdinal; }
    void openAlternateViewForDocument(MarkdownDocument*) override { calls << "openAlternateView"; }
    // The maps pile up in saved, but the view ID and the alternate flag show just the latest save.
    // The URL is ignored, and the answer is true each time, so these tests do not cover a failed
    // save.
    bool saveStateUpdatesSynchronously(const QVariantMap& updates, const QUrl&,
                                       const QString& viewID, bool alternate) override {
        calls << "persist";
        saved << updates;
        savedViewID = viewID;
        savedAsAlternate = alternate;
        return true;
    }
    bool shouldPersistPerDocumentUIState(MarkdownDocument*) override { return persist; }
    void updateTessaryPreviewMenusForCurrentDocument() override { calls << "menus"; }
    void updateTessaryStatusIndicator(MarkdownDocument*) override { calls << "indicator"; }
    void refreshPreview(MarkdownDocument*) override { calls << "refresh"; }
    // Gives a definite true or false, never an empty optional.
    std::optional<bool> isStreamingPreviewDocument(MarkdownDocument* d) override {
        return streaming.contains(d);
    }
    QPair<QString, QString> streamingPreviewValues(MarkdownDocument*) override {
        return {"Safari", "html"};
    }
};

// The environment is in place before a test creates its first document, and the test shares
// ownership of it with the coordinator so that it can still read the recorded calls.
class AlternateViews : public ::testing::Test {
  protected:
    void SetUp() override {
        env = std::make_shared<RecordingEnvironment>();
        VTDocumentViewCoordinator::setEnvironment(env);
        file = writeFile(scratchDir() + "/notes.md", "# Notes\n");
    }
    // The environment is global state; taking it out keeps later tests in the same process from
    // reaching this recorder.
    void TearDown() override { VTDocumentViewCoordinator::setEnvironment(nullptr); }

    // Builds a document with its identity complete before it is registered. Ordinal 1 is the
    // ordinary view: it gets neither the alternate flag nor an instance ID here. A higher ordinal
    // gets both, so 2 becomes "view-2".
    std::unique_ptr<MarkdownDocument> open(const QString& path, quint64 ordinal = 1) {
        auto d = std::make_unique<MarkdownDocument>();
        d->setFileURL(QUrl::fromLocalFile(path));
        VTDocumentViews::of(*d).setViewOrdinal(ordinal);
        if (ordinal > 1) {
            VTDocumentViews::of(*d).setIsAlternateView(true);
            VTDocumentViews::of(*d).setViewInstanceID(
                vtdocument::vt_stableViewInstanceIDForOrdinal(ordinal));
        }
        // The coordinator gets a bare pointer while the caller gets ownership. Resetting the
        // returned pointer therefore destroys a document that is still registered, which the first
        // test does on purpose.
        coordinator.registerDocument(d.get());
        return d;
    }

    std::shared_ptr<RecordingEnvironment> env;
    // The same object in each test. A test that expects ordinal 2 to be next relies on the
    // documents of earlier tests having dropped out when they were destroyed.
    VTDocumentViewCoordinator& coordinator = VTDocumentViewCoordinator::sharedCoordinator();
    QString file;
};

}  // namespace

// The title suffix depends on how many views are registered at the moment of asking. The first
// document's title therefore changes when a second view opens, although nothing was done to the
// first.
TEST_F(AlternateViews, ViewsOfAFileAreCountedAndTitledWhileRegistered) {
    auto first = open(file);
    const QUrl url = QUrl::fromLocalFile(file);
    EXPECT_EQ(coordinator.displayTitleForDocument(first.get(), "notes"), "notes");
    // With a single view registered under ordinal 1, the next ordinal is 2.
    EXPECT_EQ(coordinator.nextViewOrdinalForFileURL(url), 2u);

    auto second = open(file, 2);
    EXPECT_EQ(VTDocumentViews::of(*second).viewInstanceID(), "view-2");
    // The count takes in the ordinary view too: ordinals 1 and 2 are registered and the answer is
    // 2.
    EXPECT_EQ(coordinator.alternateViewCountForFileURL(url), 2u);
    EXPECT_EQ(coordinator.displayTitleForDocument(first.get(), "notes"), "notes — View 1");
    EXPECT_EQ(coordinator.displayTitleForDocument(second.get(), "notes"), "notes — View 2");

    // A document that goes away drops out without being unregistered.
    second.reset();
    EXPECT_EQ(coordinator.documentsForFileURL(url), QList<MarkdownDocument*>{first.get()});
    coordinator.unregisterDocument(first.get());
    EXPECT_TRUE(coordinator.documentsForFileURL(url).isEmpty());

    // Keys are the path as it stands; non-file URLs have none.
    EXPECT_EQ(VTDocumentViewCoordinator::keyForURL(QUrl::fromLocalFile("/a/../b.md")),
              "/a/../b.md");
    EXPECT_EQ(VTDocumentViewCoordinator::keyForURL(QUrl("https://x.org/a.md")), "");
    MarkdownDocument web;
    web.setFileURL(QUrl("https://x.org/a.md"));
    // The URL yields an empty key, so the registration leaves nothing to be found under it.
    coordinator.registerDocument(&web);
    EXPECT_TRUE(coordinator.documentsForFileURL(QUrl("https://x.org/a.md")).isEmpty());
}

TEST_F(AlternateViews, ANewViewTakesTheLowestFreeOrdinal) {
    const QUrl url = QUrl::fromLocalFile(file);
    auto v1 = open(file);
    auto v2 = open(file, 2);
    auto v3 = open(file, 3);
    EXPECT_EQ(coordinator.nextViewOrdinalForFileURL(url), 4u);
    // v2 is still alive here; it is the registration that holds an ordinal. With 1 and 3 left, the
    // lowest gap is 2.
    coordinator.unregisterDocument(v2.get());
    // Counting views would give 3 again and share view-3's identity and stored state.
    EXPECT_EQ(coordinator.nextViewOrdinalForFileURL(url), 2u);
    auto again = open(file, coordinator.nextViewOrdinalForFileURL(url));
    EXPECT_EQ(VTDocumentViews::of(*again).viewInstanceID(),
              "view-2");  // the closed view's state comes back
    // The gap is filled and 1, 2 and 3 are taken, so numbering goes on at 4.
    EXPECT_EQ(coordinator.nextViewOrdinalForFileURL(url), 4u);
}

// An identity is applied when three things hold: the document's URL is the one being let through,
// a document controller exists, and the document is not yet an alternate view. The steps below
// break the first two in turn, then meet them all, then call again on a document that already has
// its identity.
TEST_F(AlternateViews, PendingIdentityIsGivenOnlyToTheViewBeingOpened) {
    const QUrl url = QUrl::fromLocalFile(file);
    auto v1 = open(file);
    const QString defaultIdentity = VTDocumentViews::of(*v1).viewInstanceID();
    EXPECT_FALSE(defaultIdentity.isEmpty());
    EXPECT_EQ(VTDocumentViews::of(*v1).viewInstanceID(), defaultIdentity);  // made once, then kept

    MarkdownDocument other;
    // Differs from the bypass URL by its suffix, so the pending identity must pass this document
    // by.
    other.setFileURL(QUrl::fromLocalFile(file + ".other"));
    env->bypass = url;
    VTDocumentViews::of(other).vt_applyPendingAlternateViewIdentityIfNeeded();
    EXPECT_FALSE(VTDocumentViews::of(other).isAlternateView());

    MarkdownDocument opening;
    opening.setFileURL(url);
    // The URL matches now, but without a controller the document stays an ordinary view.
    env->controller = false;
    VTDocumentViews::of(opening).vt_applyPendingAlternateViewIdentityIfNeeded();
    EXPECT_FALSE(VTDocumentViews::of(opening).isAlternateView());

    env->controller = true;
    VTDocumentViews::of(opening)
        .vt_applyPendingAlternateViewIdentityIfNeeded();  // no pending ordinal: the next free
    EXPECT_TRUE(VTDocumentViews::of(opening).isAlternateView());
    // v1 holds ordinal 1, so the coordinator offers 2. The documents being opened are not
    // registered themselves and take up no ordinal.
    EXPECT_EQ(VTDocumentViews::of(opening).viewOrdinal(), 2u);
    EXPECT_EQ(VTDocumentViews::of(opening).viewInstanceID(), "view-2");

    MarkdownDocument third;
    third.setFileURL(url);
    // A pending ordinal is used as it is: the view becomes 5 although lower ones are free.
    env->pendingOrdinal = 5;
    VTDocumentViews::of(third).vt_applyPendingAlternateViewIdentityIfNeeded();
    EXPECT_EQ(VTDocumentViews::of(third).viewInstanceID(), "view-5");
    env->pendingOrdinal = 7;
    VTDocumentViews::of(third).vt_applyPendingAlternateViewIdentityIfNeeded();  // fixed once
    EXPECT_EQ(VTDocumentViews::of(third).viewOrdinal(), 5u);
}

TEST_F(AlternateViews, OnlyAnExistingFileCanHaveAnotherView) {
    const QString folder = scratchDir("folder");
    const QString deleted = writeFile(scratchDir() + "/gone.md", "x");
    // Written first and then removed, so the path is well formed and lies in an existing folder;
    // what rules it out is that the file is not there.
    QFile::remove(deleted);

    MarkdownDocument transient, streaming, noURL, web, dir, gone, good;
    // These three share one existing file, so the transient flag and the streaming set are all
    // that separates the refused two from the accepted one.
    for (auto* d : {&transient, &streaming, &good}) d->setFileURL(QUrl::fromLocalFile(file));
    transient.setTransient(true);
    env->streaming = {&streaming};
    web.setFileURL(QUrl("https://x.org/notes.md"));
    dir.setFileURL(QUrl::fromLocalFile(folder));
    gone.setFileURL(QUrl::fromLocalFile(deleted));

    struct Case {
        MarkdownDocument* document;
        const char* what;
        bool allowed;
    };
    for (const Case& c : QList<Case>{{&transient, "transient", false},
                                     {&streaming, "streaming", false},
                                     {&noURL, "no URL", false},
                                     {&web, "web URL", false},
                                     {&dir, "folder", false},
                                     {&gone, "deleted file", false},
                                     {&good, "file", true}}) {
        EXPECT_EQ(VTDocumentViews::of(*c.document).canOpenAlternateView(), c.allowed) << c.what;
        // openAlternateView is called in the refused cases as well and must then stay silent: it
        // makes the check itself and does not leave it to the caller. Clearing the list keeps one
        // case from showing up in the next.
        env->calls.clear();
        VTDocumentViews::of(*c.document).openAlternateView();
        EXPECT_EQ(env->calls, c.allowed ? QStringList{"openAlternateView"} : QStringList{})
            << c.what;
    }
}

// Saving comes before the menus, the indicator and the preview are updated. The refresh is last,
// after the document has been marked for a forced reload.
TEST_F(AlternateViews, OverrideChangesPersistNotifyAndReloadInOrder) {
    auto view = open(file, 2);
    // Set to false beforehand so that the true found below can come only from the override change.
    view->setVeryFirstLoad(false);
    VTTessaryViewOverrides::of(*view).vt_setTessaryRule("r1", true);
    EXPECT_EQ(env->calls, (QStringList{"persist", "menus", "indicator", "refresh"}));
    EXPECT_TRUE(view->tessaryOverrideForcedReload());
    EXPECT_TRUE(view->veryFirstLoad());
    EXPECT_EQ(env->savedViewID, "view-2");
    EXPECT_TRUE(env->savedAsAlternate);
    // A single change writes all three keys, including the empty pin and the false flag, so the
    // stored state is complete after each save.
    EXPECT_EQ(env->saved.last(), (QVariantMap{{"manuallyEnabledTessaryRuleIDs", QStringList{"r1"}},
                                              {"pinnedTessaryRuleID", ""},
                                              {"tessaryOverridesSuspended", false}}));

    env->calls.clear();
    VTTessaryViewOverrides::of(*view).vt_toggleTessaryOverridesSuspended();
    // Toggling suspension updates the indicator before the menus, the reverse of a rule change.
    // The comparison is exact, so swapping the two calls in either method fails the test.
    EXPECT_EQ(env->calls, (QStringList{"persist", "indicator", "menus", "refresh"}));
    EXPECT_TRUE(VTTessaryViewOverrides::of(*view).tessaryOverridesSuspended());

    // Turning persistence off drops just the save; the view still updates its menus, indicator and
    // preview.
    env->persist = false;
    env->calls.clear();
    VTTessaryViewOverrides::of(*view).vt_setPinnedTessaryRuleID("r2");
    EXPECT_EQ(env->calls, (QStringList{"menus", "indicator", "refresh"}));
    EXPECT_EQ(VTTessaryViewOverrides::of(*view).vt_pinnedTessaryRuleName(), "Wiki links");
    env->calls.clear();
    VTTessaryViewOverrides::of(*view).vt_setTessaryRule("", true);  // an empty rule ID is nothing
    EXPECT_TRUE(env->calls.isEmpty());
}

// Suspension needs something to suspend. It ends when a rule is enabled and when the last override
// goes away, and it survives the removal of one override among several.
TEST_F(AlternateViews, SuspensionEndsWhenOverridesChangeOrRunOut) {
    auto view = open(file);
    VTTessaryViewOverrides::of(*view).vt_toggleTessaryOverridesSuspended();  // nothing configured: nothing to suspend
    EXPECT_FALSE(VTTessaryViewOverrides::of(*view).tessaryOverridesSuspended());
    EXPECT_TRUE(env->calls.isEmpty());

    // Without a configured rule the toggle on the next line would do nothing, as shown above.
    VTTessaryViewOverrides::of(*view).vt_setTessaryRule("r1", true);
    VTTessaryViewOverrides::of(*view).vt_toggleTessaryOverridesSuspended();
    ASSERT_TRUE(VTTessaryViewOverrides::of(*view).tessaryOverridesSuspended());
    VTTessaryViewOverrides::of(*view).vt_setTessaryRule("r2", true);  // enabling ends the suspension
    EXPECT_FALSE(VTTessaryViewOverrides::of(*view).tessaryOverridesSuspended());
    EXPECT_TRUE(VTTessaryViewOverrides::of(*view).vt_areTessaryOverridesActive());

    VTTessaryViewOverrides::of(*view).vt_toggleTessaryOverridesSuspended();
    // r1 was enabled, so this toggle takes it out. Removing a rule does not lift the suspension by
    // itself, unlike enabling one.
    VTTessaryViewOverrides::of(*view).vt_toggleTessaryRuleManuallyEnabled("r1");
    EXPECT_TRUE(VTTessaryViewOverrides::of(*view).tessaryOverridesSuspended());  // r2 is still configured
    VTTessaryViewOverrides::of(*view).vt_toggleTessaryRuleManuallyEnabled("r2");
    EXPECT_FALSE(VTTessaryViewOverrides::of(*view).vt_hasConfiguredTessaryOverrides());
    EXPECT_FALSE(VTTessaryViewOverrides::of(*view).tessaryOverridesSuspended());  // nothing left to suspend

    // A pin counts as an override on its own, so the view can be suspended although no rule is
    // enabled by hand.
    VTTessaryViewOverrides::of(*view).vt_setPinnedTessaryRuleID("r3");
    VTTessaryViewOverrides::of(*view).vt_toggleTessaryOverridesSuspended();
    // The empty ID removes the pin. It was the last override, so the suspension goes with it.
    VTTessaryViewOverrides::of(*view).vt_setPinnedTessaryRuleID("");
    EXPECT_FALSE(VTTessaryViewOverrides::of(*view).tessaryOverridesSuspended());
    // isNull is stricter than isEmpty: QString("") would fail here, so having no pin must give a
    // null string.
    EXPECT_TRUE(VTTessaryViewOverrides::of(*view).vt_pinnedTessaryRuleName().isNull());
}

// Each case starts with r3 enabled, r2 pinned and overrides suspended. An expected r3 therefore
// means that the enabled rules were left alone, while an expected {"r1"} or {} means that they
// were replaced.
TEST_F(AlternateViews, RestoreKeepsOnlyRulesThatStillExist) {
    struct Case {
        const char* what;
        QVariant state;
        QSet<QString> manual;
        QString pin;
        bool suspended;
    };
    // The keys are not treated alike. Without a usable list of rule IDs the enabled rules stay, so
    // r3 survives the second and fourth cases. Without a known pin the old pin goes, so r2 is lost
    // in the third case although no pin is mentioned there. The flag accepts true and 1 but not
    // "yes", and falls back to false when no override is left. A state that is not a map changes
    // nothing.
    const QList<Case> cases{
        {"deleted rule dropped",
         QVariantMap{{"manuallyEnabledTessaryRuleIDs", QVariantList{"r1", "gone", 7}},
                     {"pinnedTessaryRuleID", "r2"},
                     {"tessaryOverridesSuspended", true}},
         {"r1"},
         "r2",
         true},
        {"empty pin is no pin",
         QVariantMap{{"pinnedTessaryRuleID", ""}, {"tessaryOverridesSuspended", 1}},
         {"r3"},
         "",
         true},
        {"suspension without overrides",
         QVariantMap{{"manuallyEnabledTessaryRuleIDs", QVariantList{}},
                     {"tessaryOverridesSuspended", true}},
         {},
         "",
         false},
        {"malformed entries",
         QVariantMap{{"manuallyEnabledTessaryRuleIDs", "r1"},
                     {"pinnedTessaryRuleID", "missing"},
                     {"tessaryOverridesSuspended", "yes"}},
         {"r3"},
         "",
         false},
        {"not a dictionary", QVariant(QStringList{"r1"}), {"r3"}, "r2", true},
    };
    for (const Case& c : cases) {
        MarkdownDocument view;
        view.setFileURL(QUrl::fromLocalFile(file));
        // Sets values that differ from the defaults, so that a field left untouched can be told
        // from one that was reset.
        VTTessaryViewOverrides::of(view).vt_setTessaryRule("r3", true);
        VTTessaryViewOverrides::of(view).vt_setPinnedTessaryRuleID("r2");
        VTTessaryViewOverrides::of(view).vt_toggleTessaryOverridesSuspended();
        // The three setup calls above were recorded too; dropping them leaves whatever the restore
        // itself causes.
        env->calls.clear();
        VTTessaryViewOverrides::of(view).vt_restoreTessaryViewStateFromDictionary(c.state);
        EXPECT_EQ(VTTessaryViewOverrides::of(view).manuallyEnabledTessaryRuleIDs(), c.manual) << c.what;
        EXPECT_EQ(VTTessaryViewOverrides::of(view).pinnedTessaryRuleID(), c.pin) << c.what;
        EXPECT_EQ(VTTessaryViewOverrides::of(view).tessaryOverridesSuspended(), c.suspended) << c.what;
        EXPECT_TRUE(env->calls.isEmpty()) << c.what;  // restoring writes and renders nothing
    }
}

// The context is a map built from the view's state at the time of asking. It reaches the
// environment when the view sets it and is taken away again by an explicit clear.
TEST_F(AlternateViews, ProcessingContextIsASnapshotThatHonoursSuspension) {
    auto view = open(file);
    view->setIncludedFiles({"/inc/a.md"});
    VTTessaryViewOverrides::of(*view).vt_setTessaryRule("r1", true);
    VTTessaryViewOverrides::of(*view).vt_setPinnedTessaryRuleID("r2");
    // Noted while the view is not in the streaming set, so the context below reports false with an
    // empty source and format.
    VTTessaryViewOverrides::of(*view).vt_noteStreamingPreviewTessaryCriteria();

    view->vt_setTessaryProcessingContextOnController();
    ASSERT_TRUE(env->context);
    // The rule list is called "manuallyEnabledRuleIDs" here but "manuallyEnabledTessaryRuleIDs" in
    // the saved state. The two maps have different readers and their keys must not be swapped.
    EXPECT_EQ(*env->context, (QVariantMap{{"manuallyEnabledRuleIDs", QStringList{"r1"}},
                                          {"pinnedTessaryRuleID", "r2"},
                                          {"tessaryOverridesSuspended", false},
                                          {"includes", QStringList{"/inc/a.md"}},
                                          {"isStreamingPreview", false},
                                          {"streamingPreviewSource", ""},
                                          {"streamingPreviewFormat", ""}}));
    view->vt_clearTessaryProcessingContextOnController();
    EXPECT_FALSE(env->context);

    env->streaming = {view.get()};
    // The streaming state is noted again after it changed, so that the next context carries the
    // source and format.
    VTTessaryViewOverrides::of(*view).vt_noteStreamingPreviewTessaryCriteria();
    VTTessaryViewOverrides::of(*view).vt_toggleTessaryOverridesSuspended();
    const QVariantMap suspended = VTTessaryViewOverrides::of(*view).vt_tessaryProcessingContext();
    // While suspended, the context carries no rules and no pin, although r1 and r2 are still
    // configured on the view. The streaming values are not affected by the suspension.
    EXPECT_EQ(suspended.value("manuallyEnabledRuleIDs").toStringList(), QStringList());
    EXPECT_EQ(suspended.value("pinnedTessaryRuleID").toString(), "");
    EXPECT_TRUE(suspended.value("tessaryOverridesSuspended").toBool());
    EXPECT_TRUE(suspended.value("isStreamingPreview").toBool());
    EXPECT_EQ(suspended.value("streamingPreviewSource").toString(), "Safari");
    EXPECT_EQ(suspended.value("streamingPreviewFormat").toString(), "html");
}
