// The application's Style menu: one item per enabled style tagged with its place in the whole
// list, the no-style item, their state for the front document, and the choice of a style.
#include "app/preview/VTStyleMenus.h"
#include "app/shell/tests/MenuTestSupport.h"
#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleStealerController.h"
#include "app/styles/VTStyleServices.h"

using namespace shelltest;

namespace {

using platform::defaults;

class StyleDocuments : public MenuDocuments {
  public:
    std::vector<std::pair<QObject*, qint64>> applied;
    // Without a document the answer is kStyleNotFound, not 0, since 0 is the tag of the first
    // style. A document that lacks the property would read as 0.
    qint64 selectedPreviewStyleTag(const QObject* d) const override {
        return d ? d->property("vtStyleTag").toLongLong() : AppController::kStyleNotFound;
    }
    bool applyPreviewStyleChange(QObject* d, qint64 number) override {
        applied.push_back({d, number});
        d->setProperty("vtStyleTag", number);
        return true;
    }
};

class StyleMenuTest : public MenuTest {
  protected:
    // The recording documents are put in place before the controller is made. All three fixture
    // pointers share the one object, so the base fixtures and these tests see the same current
    // document.
    void SetUp() override {
        MenuTest::SetUp();
        styleDocuments = std::make_shared<StyleDocuments>();
        menuDocuments = styleDocuments;
        documents = styleDocuments;
        VTStyleManager& list = VTStyleManager::sharedManager();
        // The manager is a process-wide singleton, so styles enabled or disabled by an earlier
        // test would otherwise carry over.
        list.resetForTesting();
        // Three styles, the second disabled.
        const QList<VTStyleEntry> entries = list.orderedEntries();
        // The loop works from a copy of the list, so its indexes hold while entries are updated.
        // With entry 1 disabled as well, entries 0 and 2 are left enabled.
        for (qsizetype i = 3; i < entries.size(); ++i)
            list.updateEntryWithIdentifier(entries[i].identifier(),
                                           [](VTStyleEntry& e) { e.setEnabled(false); });
        list.updateEntryWithIdentifier(entries[1].identifier(),
                                       [](VTStyleEntry& e) { e.setEnabled(false); });
        AppServices services;
        VTFillStyleAppServices(services);
        makeController(services).buildMainMenu();
    }
    // Picks out the generated items by their action name, leaving out the fixed openers. The
    // no-style item shares that action and comes last.
    QList<QAction*> styleItems() {
        QList<QAction*> out;
        for (QAction* a : controller->styleMenu()->actions())
            if (AppController::actionOf(a) == u"setPreviewStyleFromMenu:") out << a;
        return out;
    }
    // The document is a plain QObject owned by the controller and becomes the front document at
    // once; the menu shows it only after a rebuild.
    QObject* openDocument(qint64 tag) {
        auto* d = new QObject(controller.get());
        d->setProperty("vtStyleTag", tag);
        styleDocuments->current = d;
        return d;
    }
    std::shared_ptr<StyleDocuments> styleDocuments;
};

}  // namespace

TEST_F(StyleMenuTest, DisabledStyleKeepsLaterTagsAndShortcutsFollowPositions) {
    openDocument(2);
    controller->rebuildStyleMenu();
    const QList<QAction*> items = styleItems();
    // Two enabled styles and the no-style item. Tags are places in the whole list, so the second
    // item has tag 2 and not 1; 9999 marks no style.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->property("vtTag").toLongLong(), 0);
    EXPECT_EQ(items[1]->property("vtTag").toLongLong(), 2);
    EXPECT_EQ(items[2]->property("vtTag").toLongLong(), 9999);
    EXPECT_EQ(items[2]->data().toString(), "__vantry_preview_style_none__");
    // The generated items come first, in order, above the fixed ones.
    EXPECT_EQ(controller->styleMenu()->actions().indexOf(items[2]), 2);
    // Command-number selects styles when the tabbing mode is 0: Ctrl+1, Ctrl+2.
    QAction probe;
    // Shortcuts go by visible position, unlike tags: the item with tag 2 stands at position 1 and
    // gets the shortcut for 1. The probe obtains that shortcut from the same helper, so the key is
    // not spelled out here.
    VTStyleMenus::applyShortcutForMenuItem(&probe, 1);
    EXPECT_EQ(items[1]->shortcut(), probe.shortcut());
    EXPECT_FALSE(items[1]->shortcut().isEmpty());
    EXPECT_TRUE(items[2]->shortcut().isEmpty());
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
    for (QAction* a : items) EXPECT_TRUE(a->isEnabled());
    // The fixed openers stay, enabled.
    EXPECT_NE(controller->mainMenuItemWithAction("showStyleStealer:"), nullptr);
    EXPECT_NE(controller->mainMenuItemWithAction("openGallery:"), nullptr);
}

TEST_F(StyleMenuTest, WithoutDocumentEverythingIsOffAndAChoiceBeeps) {
    controller->rebuildStyleMenu();
    for (QAction* a : styleItems()) {
        EXPECT_FALSE(a->isEnabled());
        EXPECT_FALSE(a->isChecked());
    }
    const int before = controller->beepCount();
    // Calls the handler directly, as a disabled item could not be triggered. With no front
    // document it beeps once and applies nothing.
    controller->setPreviewStyleFromMenu(styleItems().first());
    EXPECT_EQ(controller->beepCount(), before + 1);
    EXPECT_TRUE(styleDocuments->applied.empty());
}

TEST_F(StyleMenuTest, NoStyleItemIsOnForNoStyleAndChoicesApplyByIdentifier) {
    QObject* d = openDocument(9999);
    controller->rebuildStyleMenu();
    QList<QAction*> items = styleItems();
    EXPECT_TRUE(items.last()->isChecked());
    controller->setPreviewStyleFromMenu(items[1]);
    ASSERT_EQ(styleDocuments->applied.size(), 1u);
    // The second visible item stands for entry 2, so 2 is applied and not its menu position 1. The
    // recorder also stores 2 on the document, which moves the check mark.
    EXPECT_EQ(styleDocuments->applied[0], std::make_pair(d, qint64(2)));
    // Rebuilt after the choice: the chosen item is the one checked now.
    items = styleItems();
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items.last()->isChecked());
    controller->setPreviewStyleFromMenu(items.last());
    EXPECT_EQ(styleDocuments->applied.back().second, 9999);
}

TEST_F(StyleMenuTest, AChoiceThatNamesNoStyleBeepsAndChangesNothing) {
    openDocument(0);
    QAction stale;
    // Neither half of this item leads to a style: the identifier is unknown and 500 lies beyond
    // the list.
    stale.setData(QString("gone-identifier"));
    stale.setProperty("vtTag", qint64(500));
    const int before = controller->beepCount();
    controller->setPreviewStyleFromMenu(&stale);
    EXPECT_EQ(controller->beepCount(), before + 1);
    EXPECT_TRUE(styleDocuments->applied.empty());
    // An unknown identifier with a tag inside the list falls back to the tag.
    stale.setProperty("vtTag", qint64(2));
    controller->setPreviewStyleFromMenu(&stale);
    ASSERT_EQ(styleDocuments->applied.size(), 1u);
    EXPECT_EQ(styleDocuments->applied[0].second, 2);
}

TEST_F(StyleMenuTest, TheStyleServicesReachTheMenu) {
    openDocument(0);
    AppServices& services = controller->services();
    // Stops the test here if a service was left unset, before any of them is called.
    ASSERT_TRUE(services.rebuildStyleMenu && services.handleStyleMenuUpdated &&
                services.refreshStyleMenuSelection && services.normalizedSyntaxStyleName);
    services.rebuildStyleMenu();
    ASSERT_EQ(styleItems().size(), 3);
    const VTStyleEntry second = VTStyleManager::sharedManager().entryAtIndex(1);
    VTStyleManager::sharedManager().updateEntryWithIdentifier(second.identifier(),
                                                             [](VTStyleEntry& e) { e.setEnabled(true); });
    // Enabling entry 1 makes entries 0, 1 and 2 available; with the no-style item that is four, up
    // from three.
    services.handleStyleMenuUpdated();
    EXPECT_EQ(styleItems().size(), 4);
    // The launch step's syntax-style normalisation is ours.
    EXPECT_EQ(services.normalizedSyntaxStyleName("ocean"), "base16-ocean");
}

TEST(StyleNames, SyntaxStyleRenames) {
    // Matching is case-sensitive: "ocean" becomes "base16-ocean" while "Ocean" passes unchanged. A
    // name with no replacement, such as "monokai", also comes back as given.
    const std::pair<const char*, const char*> cases[] = {
        {"", "github"},
        {"ocean", "base16-ocean"},
        {"Ocean", "Ocean"},
        {"tomorrow-night-eighties", "tomorrow-night-bright"},
        {"github-gist", "github"},
        {"monokai", "monokai"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(AppController::normalizedSyntaxStyleName(in), QString(out)) << in;
}

TEST_F(StyleMenuTest, MakerSiteURLNeedsTheSetting) {
    EXPECT_TRUE(AppController::makerSiteURL("styleshare/").isEmpty());
    // Only scheme, host and port of the setting are used. The path "/anything" and the query "x=1"
    // are dropped, and port 8443 stays in the result.
    defaults().setObject(QString("https://maker.example:8443/anything?x=1"), "makerSiteBaseURL");
    EXPECT_EQ(AppController::makerSiteURL("styleshare/").toString(),
              "https://maker.example:8443/styleshare/");
    // A base address with the ftp scheme counts as no setting and gives an empty URL.
    defaults().setObject(QString("ftp://maker.example/"), "makerSiteBaseURL");
    EXPECT_TRUE(AppController::makerSiteURL("styleshare/").isEmpty());
}

TEST_F(StyleMenuTest, OneStyleStealerAtATime) {
    controller->showStyleStealerWithURL("example.org/page");
    // A QPointer turns null when its object is deleted, which is how the test sees the first
    // controller go without touching freed memory.
    QPointer<QObject> first = controller->styleStealerController();
    ASSERT_TRUE(first);
    auto* stealer = qobject_cast<VTStyleStealerController*>(first.data());
    ASSERT_NE(stealer, nullptr);
    // The address goes into the field as given, with no scheme added, and is enough to enable the
    // extract button.
    EXPECT_EQ(stealer->urlField()->text(), "example.org/page");
    EXPECT_TRUE(stealer->extractButton()->isEnabled());
    EXPECT_TRUE(controller->suppressOpenDialog());
    QPointer<QWidget> firstWindow = stealer->window();

    controller->showStyleStealerWithURL(QString());
    QPointer<QObject> second = controller->styleStealerController();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // The replaced controller is deleted through a posted event. Sending the deferred deletions by
    // hand makes it happen now, so the next check does not depend on the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // The end of the first stealer must not clear the flag, because the second one still needs the
    // open dialog held back.
    EXPECT_TRUE(controller->suppressOpenDialog());

    // Closing the window in hand ends it.
    qobject_cast<VTStyleStealerController*>(second.data())->close();
    // The flag drops as soon as the window closes, while the controller's pointer may clear only
    // later, hence the wait.
    EXPECT_FALSE(controller->suppressOpenDialog());
    EXPECT_TRUE(waitUntil([&] { return controller->styleStealerController() == nullptr; }));
}
